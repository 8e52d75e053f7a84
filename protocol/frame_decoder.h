// Incremental frame decoder: bytes go in as they arrive, in pieces of any
// size; whole, checked frames come out. Everything else is counted as dropped.
#pragma once

#include "protocol/frame.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zdkproto {

class FrameDecoder {
  public:
    void feed(const uint8_t *data, std::size_t size);
    void feed(const std::vector<uint8_t> &bytes) { feed(bytes.data(), bytes.size()); }

    // The oldest complete frame not yet taken.
    std::optional<Frame> next();

    // Wire bytes that were not part of a good frame, since construction or reset.
    uint64_t droppedBytes() const { return droppedBytes_; }
    // Dropped bytes since the last call, so a reader can report each loss once.
    uint64_t takeDroppedBytes();
    // Frames begun and then abandoned: bad CRC, oversize length, bad escape, or
    // a new start byte before the frame was complete.
    uint64_t brokenFrames() const { return brokenFrames_; }
    // Bytes of a frame in progress (a reply still arriving).
    std::size_t pendingBytes() const { return candidateRaw_; }

    void reset();

  private:
    void abandonCandidate();
    void acceptBodyByte(uint8_t byte);

    bool inFrame_ = false;
    bool escaped_ = false;
    std::size_t candidateRaw_ = 0; // wire bytes of the frame in progress, start byte included
    std::size_t expected_ = 0;     // body bytes the frame needs, known once LEN is in
    std::vector<uint8_t> body_;
    std::deque<Frame> ready_;
    uint64_t droppedBytes_ = 0;
    uint64_t droppedSinceTake_ = 0;
    uint64_t brokenFrames_ = 0;
};

} // namespace zdkproto
