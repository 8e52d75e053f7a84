// Turns the bytes that arrive on the line into requests for the phone and its
// answers into reply bytes: the wire protocol's side of the emulator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "emulator/phone_core.h"
#include "emulator/wire_time.h"
#include "protocol/frame.h"
#include "protocol/frame_decoder.h"

namespace emu {

class RequestHandler {
  public:
    RequestHandler(PhoneCore &core, const FaultOptions &faults, uint64_t seed);

    struct Reply {
        std::vector<uint8_t> bytes;   // the reply frame, after any injected garbage
        std::size_t requestBytes = 0; // wire size of the request it answers
    };
    // Takes bytes as they arrive, in pieces of any size; returns the replies to
    // send, in order. Incomplete requests wait for more bytes; noise and broken
    // frames are dropped. now is when the bytes arrived (the sensors drift by it).
    std::vector<Reply> feed(const uint8_t *data, std::size_t size,
                            Clock::time_point now = Clock::now());
    // Forgets a half-received request (after an unplug). The request counts
    // of the triggers go on.
    void reset();

    // What a request that feed() took last asked for in place of its answer
    // (--unplug-on, --die-on). Bytes after that request are dropped. Taking it
    // clears it.
    enum class Trigger { None, Unplug, Die };
    Trigger takeTrigger();

    // The answer to one checked request frame; none when the phone stays silent.
    std::optional<zdkproto::Frame> answer(const zdkproto::Frame &request, Clock::time_point now);

  private:
    // Whether the phone answers this command at all in its present state.
    bool answers(uint8_t command) const;
    double secondsSinceLastDrift(Clock::time_point now);

    PhoneCore &core_;
    FaultOptions faults_;
    std::mt19937_64 random_;
    zdkproto::FrameDecoder decoder_;
    std::optional<Clock::time_point> lastDrift_;
    std::array<int, 256> requestCounts_{};
    Trigger fired_ = Trigger::None;
};

// The NAK reason the wire carries for each way the phone refuses.
uint8_t nakReason(Refusal refusal);

} // namespace emu
