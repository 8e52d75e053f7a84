// Because the start byte is stuffed out of every body, a start byte seen in
// the middle of a frame always ends that frame: the decoder never has to wait
// for a false start's claimed length before it can resynchronise.
#include "protocol/frame_decoder.h"

#include "protocol/crc16.h"

namespace zdkproto {

void FrameDecoder::reset() {
    inFrame_ = false;
    escaped_ = false;
    candidateRaw_ = 0;
    expected_ = 0;
    body_.clear();
    ready_.clear();
    droppedBytes_ = 0;
    droppedSinceTake_ = 0;
    brokenFrames_ = 0;
}

uint64_t FrameDecoder::takeDroppedBytes() {
    const uint64_t n = droppedSinceTake_;
    droppedSinceTake_ = 0;
    return n;
}

std::optional<Frame> FrameDecoder::next() {
    if (ready_.empty())
        return std::nullopt;
    Frame frame = std::move(ready_.front());
    ready_.pop_front();
    return frame;
}

void FrameDecoder::abandonCandidate() {
    droppedBytes_ += candidateRaw_;
    droppedSinceTake_ += candidateRaw_;
    ++brokenFrames_;
    inFrame_ = false;
    escaped_ = false;
    candidateRaw_ = 0;
    expected_ = 0;
    body_.clear();
}

void FrameDecoder::acceptBodyByte(uint8_t byte) {
    body_.push_back(byte);
    if (body_.size() == 1) {
        if (byte > MaxPayload) {
            abandonCandidate();
            return;
        }
        expected_ = byte + FrameOverhead;
    }
    if (body_.size() < expected_)
        return;

    const std::size_t covered = body_.size() - 2;
    const uint16_t sent = static_cast<uint16_t>((body_[covered] << 8) | body_[covered + 1]);
    if (crc16(body_.data(), covered) != sent) {
        abandonCandidate();
        return;
    }
    Frame frame;
    frame.seq = body_[1];
    frame.command = body_[2];
    frame.payload.assign(body_.begin() + 3, body_.begin() + static_cast<std::ptrdiff_t>(covered));
    ready_.push_back(std::move(frame));
    inFrame_ = false;
    candidateRaw_ = 0;
    expected_ = 0;
    body_.clear();
}

void FrameDecoder::feed(const uint8_t *data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (byte == StartByte) {
            if (inFrame_)
                abandonCandidate();
            inFrame_ = true;
            candidateRaw_ = 1;
            continue;
        }
        if (!inFrame_) {
            ++droppedBytes_;
            ++droppedSinceTake_;
            continue;
        }
        ++candidateRaw_;
        if (escaped_) {
            escaped_ = false;
            const uint8_t plain = static_cast<uint8_t>(byte ^ EscapeXor);
            // Only the two stuffed values may follow an escape; anything else
            // is line noise, and so is the frame it sits in.
            if (!needsEscape(plain)) {
                abandonCandidate();
                continue;
            }
            acceptBodyByte(plain);
        } else if (byte == EscapeByte) {
            escaped_ = true;
        } else {
            acceptBodyByte(byte);
        }
    }
}

} // namespace zdkproto
