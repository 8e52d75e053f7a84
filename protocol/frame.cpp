// Frame encoding: CRC over the unstuffed body, then byte stuffing so that the
// start byte never occurs inside a frame.
#include "protocol/frame.h"

#include "protocol/crc16.h"

namespace zdkproto {

std::optional<std::vector<uint8_t>> encodeFrame(const Frame &frame) {
    if (frame.payload.size() > MaxPayload)
        return std::nullopt;
    std::vector<uint8_t> body;
    body.reserve(frame.payload.size() + FrameOverhead);
    body.push_back(static_cast<uint8_t>(frame.payload.size()));
    body.push_back(frame.seq);
    body.push_back(frame.command);
    body.insert(body.end(), frame.payload.begin(), frame.payload.end());
    const uint16_t crc = crc16(body.data(), body.size());
    body.push_back(static_cast<uint8_t>(crc >> 8));
    body.push_back(static_cast<uint8_t>(crc & 0xFF));

    std::vector<uint8_t> wire;
    wire.reserve(body.size() * 2 + 1);
    wire.push_back(StartByte);
    for (uint8_t byte : body) {
        if (needsEscape(byte)) {
            wire.push_back(EscapeByte);
            wire.push_back(static_cast<uint8_t>(byte ^ EscapeXor));
        } else {
            wire.push_back(byte);
        }
    }
    return wire;
}

} // namespace zdkproto
