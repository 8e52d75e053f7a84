// One frame of the wire protocol and its encoding into bytes (see
// docs/wire-protocol.md): start byte, then the byte-stuffed body
// LEN SEQ CMD PAYLOAD CRC-HI CRC-LO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zdkproto {

inline constexpr uint8_t StartByte = 0x7E;
inline constexpr uint8_t EscapeByte = 0x7D;
inline constexpr uint8_t EscapeXor = 0x20;

// Small enough that a false start costs little, large enough for every block
// the phone keeps (a block write carries 4 bytes of header and 128 of data).
inline constexpr std::size_t MaxPayload = 132;
// LEN, SEQ, CMD and the two CRC bytes.
inline constexpr std::size_t FrameOverhead = 5;

struct Frame {
    uint8_t seq = 0;
    uint8_t command = 0;
    std::vector<uint8_t> payload;

    bool operator==(const Frame &other) const {
        return seq == other.seq && command == other.command && payload == other.payload;
    }
};

// The wire bytes of a frame; nullopt when the payload is longer than MaxPayload.
std::optional<std::vector<uint8_t>> encodeFrame(const Frame &frame);

// Whether a body byte has to go on the wire as ESC, byte ^ 0x20.
inline bool needsEscape(uint8_t byte) {
    return byte == StartByte || byte == EscapeByte;
}

} // namespace zdkproto
