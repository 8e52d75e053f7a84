// CRC, frame encoding and the incremental decoder: resynchronisation after
// noise, split and broken frames.
#include "protocol/crc16.h"
#include "protocol/frame.h"
#include "protocol/frame_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zdkproto;

namespace {

// Checks the checksum alone, then encoded bytes against the wire layout, then the decoder against
// what the encoder made. Frames pass through wire() into a decoder's feed(), and drain() takes out
// whatever is complete. The resync table adds noise and damage around two sample frames and states
// which frames survive, how many raw bytes are lost and how many frames count as broken. Decoders
// are created per frame or per case, because their counters and half-received bytes carry over
// from one feed to the next.
std::vector<uint8_t> wire(const Frame &f) {
    auto bytes = encodeFrame(f);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Stops at the first empty next(), which may still leave the start of a frame pending in the
// decoder.
std::vector<Frame> drain(FrameDecoder &d) {
    std::vector<Frame> frames;
    while (auto f = d.next())
        frames.push_back(*f);
    return frames;
}

} // namespace

// The empty input gives 0xFFFF, so the starting value comes back unchanged when there is nothing
// to add.
TEST(Crc16, MatchesPublishedCheckValues) {
    struct Row {
        std::string input;
        uint16_t crc;
    } rows[] = {
        {"123456789", 0x29B1}, // the catalogue check value of CRC-16/CCITT-FALSE
        {"", 0xFFFF},
        {"A", 0xB915},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(crc16(reinterpret_cast<const uint8_t *>(row.input.data()), row.input.size()),
                  row.crc);
    }
}

TEST(Crc16, ContinuesAcrossPieces) {
    const std::string s = "123456789";
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    // The third argument is the CRC so far: "1234" first, then "56789" continued from it, must
    // equal the CRC of the whole.
    EXPECT_EQ(crc16(p + 4, 5, crc16(p, 4)), 0x29B1);
}

TEST(FrameEncode, PingIsSixBytes) {
    const auto bytes = wire({1, 0x01, {}});
    ASSERT_EQ(bytes.size(), 6u);
    EXPECT_EQ(bytes[0], StartByte);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(bytes[3], 0x01);
    // The CRC covers length, sequence number and command, but not the start byte, and goes out
    // high byte first.
    const uint8_t body[] = {0x00, 0x01, 0x01};
    const uint16_t crc = crc16(body, 3);
    EXPECT_EQ(bytes[4], crc >> 8);
    EXPECT_EQ(bytes[5], crc & 0xFF);
}

TEST(FrameEncode, StuffsStartAndEscapeBytes) {
    const auto bytes = wire({0x7E, 0x7D, {0x7E, 0x00, 0x7D}});
    // The start byte appears exactly once, at the front.
    for (std::size_t i = 1; i < bytes.size(); ++i)
        EXPECT_NE(bytes[i], StartByte) << "at " << i;
    // Byte 1 is the payload length, 3, which needs no escape. The sequence number 0x7E follows as
    // the pair 0x7D 0x5E.
    EXPECT_EQ(bytes[2], EscapeByte);
    EXPECT_EQ(bytes[3], 0x7E ^ EscapeXor);
}

TEST(FrameEncode, RefusesOversizePayload) {
    // The limit counts payload bytes before stuffing: exactly MaxPayload passes, one more gives no
    // frame.
    EXPECT_TRUE(encodeFrame({0, 1, std::vector<uint8_t>(MaxPayload, 0)}).has_value());
    EXPECT_FALSE(encodeFrame({0, 1, std::vector<uint8_t>(MaxPayload + 1, 0)}).has_value());
}

TEST(FrameDecoder, RoundTripsFramesOfEveryShape) {
    // Payloads of only 0x7E or 0x7D double on the wire, 48 bytes becoming 96. The last row mixes
    // in 0x5E and 0x5D, which follow an escape byte elsewhere but must pass unchanged when they
    // stand alone.
    const std::vector<Frame> frames = {
        {0, 0x01, {}},
        {255, 0x81, {}},
        {7, 0xA3, std::vector<uint8_t>(48, 0x7E)},
        {8, 0x33, std::vector<uint8_t>(MaxPayload, 0x7D)},
        {9, 0xFF, {0x31, 0x04}},
        {0x7E, 0x7E, {0x7E, 0x7D, 0x5E, 0x5D, 0x20}},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE("seq " + std::to_string(f.seq) + " cmd " + std::to_string(f.command));
        FrameDecoder d;
        d.feed(wire(f));
        const auto out = drain(d);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], f);
        EXPECT_EQ(d.droppedBytes(), 0u);
        EXPECT_EQ(d.pendingBytes(), 0u);
    }
}

namespace {

const Frame ping{1, 0x01, {}};
// No payload byte needs stuffing, so up to the CRC an index into the encoded frame is also its
// field position: payload starts at 4.
const Frame sensors{2, 0xA3, std::vector<uint8_t>(48, 0x42)};

// Works on its own copy, so the caller's good frame stays usable. A single flipped bit is always
// caught by the CRC; the index must lie inside the frame.
std::vector<uint8_t> corrupted(std::vector<uint8_t> bytes, std::size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
}

std::vector<uint8_t> firstBytes(const std::vector<uint8_t> &bytes, std::size_t n) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Losses are counted in raw wire bytes, start and escape bytes included. Noise outside a frame
// adds to dropped only; a frame begun and given up adds to broken as well.
struct ResyncCase {
    const char *name;
    std::vector<uint8_t> input;
    std::vector<Frame> frames;
    uint64_t dropped;
    uint64_t broken;
};

// In "false start inside garbage", 0x11 is noise and 0x7E opens a frame of length 5. The ping's
// own start byte cuts that frame short, as a raw 0x7E cannot occur inside one: 1 + 3 bytes
// dropped, one broken. "Only garbage" has none broken, because its last two bytes still wait as a
// possible frame.
std::vector<ResyncCase> resyncCases() {
    const auto p = wire(ping);
    const auto s = wire(sensors);
    return {
        {"back to back", concat({p, s}), {ping, sensors}, 0, 0},
        {"garbage before a frame", concat({{0x00, 0x11, 0xFF}, p}), {ping}, 3, 0},
        {"garbage after a frame", concat({p, {0x01, 0x02}}), {ping}, 2, 0},
        {"false start inside garbage", concat({{0x11, 0x7E, 0x05, 0x33}, p}), {ping}, 4, 1},
        {"false start claiming a long frame", concat({{0x7E, 0x80, 0x01}, s}), {sensors}, 3, 1},
        {"corrupted CRC", concat({corrupted(p, p.size() - 1), s}), {sensors}, p.size(), 1},
        {"corrupted payload", concat({corrupted(s, 10), p}), {ping}, s.size(), 1},
        {"oversize length", concat({{0x7E, 0xF0, 0x01, 0x02}, p}), {ping}, 4, 1},
        {"truncated frame", concat({firstBytes(s, 20), p}), {ping}, 20, 1},
        {"bad escape", concat({{0x7E, 0x7D, 0x00, 0x01}, p}), {ping}, 4, 1},
        // Malformed escapes: each drops its own frame and nothing after it.
        {"escape of a plain byte in a length", concat({{0x7E, 0x7D, 0x01}, p}), {ping}, 3, 1},
        {"escape right before a start byte", concat({{0x7E, 0x02, 0x7D}, p}), {ping}, 3, 1},
        {"escape of an escape byte's own code", concat({{0x7E, 0x7D, 0x7D}, p}), {ping}, 3, 1},
        {"stuffed start byte that is no frame", concat({{0x7D, 0x5E}, p}), {ping}, 2, 0},
        // A ping whose command byte is escaped though it needs no escape: taken
        // leniently it would be a good ping, with its CRC right.
        {"needless escape of a good frame's byte",
         concat({{0x7E, 0x00, 0x01, 0x7D, 0x01 ^ 0x20, 0xEF, 0x8C}, p}),
         {ping},
         7,
         1},
        {"only garbage", {0x00, 0x7D, 0x20, 0x7E, 0x02}, {}, 5, 0},
    };
}

} // namespace

class FrameDecoderResync : public ::testing::TestWithParam<std::size_t> {};

// Every case gives the same frames and the same loss whatever pieces the
// bytes arrive in.
TEST_P(FrameDecoderResync, RecoversTheGoodFrames) {
    // One-byte pieces split every escape pair across two feeds; 1000 exceeds the longest input, so
    // everything arrives at once.
    const std::size_t piece = GetParam();
    for (const auto &c : resyncCases()) {
        SCOPED_TRACE(c.name);
        FrameDecoder d;
        std::vector<Frame> out;
        for (std::size_t at = 0; at < c.input.size(); at += piece) {
            d.feed(c.input.data() + at, std::min(piece, c.input.size() - at));
            // Draining after each piece makes the decoder carry a half frame across empty next()
            // calls.
            for (auto &f : drain(d))
                out.push_back(f);
        }
        EXPECT_EQ(out, c.frames);
        // A frame still waiting for its rest is not yet lost.
        EXPECT_EQ(d.droppedBytes() + d.pendingBytes(), c.dropped);
        EXPECT_EQ(d.brokenFrames(), c.broken);
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, FrameDecoderResync, ::testing::Values(1, 2, 5, 1000),
                         [](const auto &info) { return "by" + std::to_string(info.param); });

TEST(FrameDecoder, HoldsAPartialFrameUntilItsRestArrives) {
    const auto s = wire(sensors);
    FrameDecoder d;
    d.feed(s.data(), 10);
    EXPECT_FALSE(d.next().has_value());
    // The failed next() must not consume anything: the ten bytes stay pending for the second feed
    // to complete.
    EXPECT_EQ(d.pendingBytes(), 10u);
    d.feed(s.data() + 10, s.size() - 10);
    const auto f = d.next();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(*f, sensors);
}

TEST(FrameDecoder, ReportsEachLossOnceAndResetForgetsEverything) {
    FrameDecoder d;
    d.feed({0x01, 0x02, 0x03});
    // Taking the count also clears it, so the second call reports nothing new.
    EXPECT_EQ(d.takeDroppedBytes(), 3u);
    EXPECT_EQ(d.takeDroppedBytes(), 0u);
    // These eight bytes are pending, not dropped; reset() discards them without counting them as a
    // loss.
    d.feed(firstBytes(wire(sensors), 8));
    d.reset();
    EXPECT_EQ(d.pendingBytes(), 0u);
    EXPECT_EQ(d.droppedBytes(), 0u);
    // After a reset the remains of the old frame are plain garbage.
    const auto s = wire(sensors);
    // The rest begins inside the payload and holds no raw start byte, so decoding resumes only at
    // the ping.
    d.feed(s.data() + 8, s.size() - 8);
    d.feed(wire(ping));
    const auto out = drain(d);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], ping);
}
