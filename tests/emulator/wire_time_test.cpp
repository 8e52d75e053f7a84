// Wire time at a baud rate and the pacing of replies byte by byte.
#include <gtest/gtest.h>

#include "emulator/wire_time.h"

#include <optional>
#include <utility>

namespace {

using namespace std::chrono;
using emu::Clock;

// Checks the arithmetic of line pacing: how long bytes take at a baud rate, how long a poll may
// wait for the next due moment, and which queued bytes an OutputPacer releases at a given instant.
// Times are passed in as fixed points, so nothing here sleeps or reads the real clock. In the
// pacer tests, queue() schedules a reply, due() shows the released bytes without removing them,
// and consume() drops bytes from the front.
TEST(WireTime, TenBitsPerByte) {
    struct Row {
        std::size_t bytes;
        int baud;
        nanoseconds expected;
    };
    // At ten bits a byte, 1152 bytes are 11520 bits, or 100 ms at 115200 baud. The last result,
    // about 3.3e13 ns, does not fit in 32 bits.
    const Row rows[] = {
        {1, 9600, nanoseconds(1041667)}, // rounded up
        {96, 9600, milliseconds(100)},
        {0, 9600, nanoseconds(0)},
        {1152, 115200, milliseconds(100)},
        {10, 0, nanoseconds(0)},  // no pacing
        {10, -5, nanoseconds(0)}, // nonsense rate: no pacing rather than a hang
        {1000000, 300, seconds(33333) + nanoseconds(333333334)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.bytes << " bytes at " << row.baud);
        EXPECT_EQ(emu::wireTime(row.bytes, row.baud), row.expected);
    }
}

TEST(WireTime, TermiosSpeeds) {
    EXPECT_EQ(emu::baudFromSpeed(B9600), 9600);
    EXPECT_EQ(emu::baudFromSpeed(B115200), 115200);
    EXPECT_EQ(emu::baudFromSpeed(B921600), 921600);
    // B0 is the termios hang-up code, not a rate.
    EXPECT_EQ(emu::baudFromSpeed(B0), std::nullopt);
}

TEST(WireTime, PollTimeoutKeepsSubMillisecondWaits) {
    const Clock::time_point now{seconds(1000)};
    struct Row {
        const char *name;
        std::optional<Clock::time_point> next;
        std::optional<std::pair<long, long>> expected; // seconds, nanoseconds
    };
    // Cut to whole milliseconds, the 173611 ns wait would become 0 and a poll loop would spin. A
    // time already past gives a zero wait, not a negative one.
    const Row rows[] = {
        {"nothing due waits for ever", std::nullopt, std::nullopt},
        {"already due", now - microseconds(1), std::make_pair(0L, 0L)},
        {"due now", now, std::make_pair(0L, 0L)},
        {"one byte at 57600 baud", now + nanoseconds(173611), std::make_pair(0L, 173611L)},
        {"over a second", now + seconds(2) + microseconds(1500), std::make_pair(2L, 1500000L)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<timespec> timeout = emu::pollTimeout(row.next, now);
        // Fatal on a mismatch, because row.expected is dereferenced below whenever timeout has a
        // value.
        ASSERT_EQ(timeout.has_value(), row.expected.has_value());
        if (timeout) {
            EXPECT_EQ(timeout->tv_sec, row.expected->first);
            EXPECT_EQ(timeout->tv_nsec, row.expected->second);
        }
    }
}

class Pacer : public ::testing::Test {
  protected:
    const Clock::time_point t0 = Clock::time_point() + hours(1);
    emu::OutputPacer pacer;
    // Braces do not shield commas in macro arguments, but this call's parentheses do.
    std::vector<uint8_t> bytes(std::initializer_list<uint8_t> list) { return list; }
};

TEST_F(Pacer, ReplyFollowsTheRequestAndGoesOutAtLineRate) {
    // 1000 baud: 10 ms a byte. The 2-byte request occupies the line for 20 ms.
    pacer.queue(bytes({1, 2, 3, 4}), t0, 1000, 2);
    EXPECT_TRUE(pacer.due(t0).empty());
    EXPECT_TRUE(pacer.due(t0 + milliseconds(29)).empty());
    EXPECT_EQ(pacer.nextDue(), t0 + milliseconds(30));
    EXPECT_EQ(pacer.due(t0 + milliseconds(30)), bytes({1}));
    // The bytes finish at 30, 40, 50 and 60 ms, so three are out by 55 ms; byte 1 shows again
    // since nothing was consumed.
    EXPECT_EQ(pacer.due(t0 + milliseconds(55)), bytes({1, 2, 3}));
    pacer.consume(2);
    EXPECT_EQ(pacer.due(t0 + milliseconds(55)), bytes({3}));
    // An unconsumed byte keeps its own due time, even one already past.
    EXPECT_EQ(pacer.nextDue(), t0 + milliseconds(50));
    EXPECT_EQ(pacer.due(t0 + seconds(5)), bytes({3, 4}));
    pacer.consume(2);
    EXPECT_TRUE(pacer.empty());
    EXPECT_EQ(pacer.nextDue(), std::nullopt);
}

TEST_F(Pacer, RepliesNeverOverlapOnTheLine) {
    pacer.queue(bytes({1, 2}), t0, 1000, 0); // on the line 0..20 ms
    pacer.queue(bytes({3}), t0, 1000, 1);    // waits until 20 ms, done at 30 ms
    // Its 1-byte request alone would let byte 3 start at 10 ms, in the middle of the first reply.
    EXPECT_EQ(pacer.due(t0 + milliseconds(25)), bytes({1, 2}));
    EXPECT_EQ(pacer.due(t0 + milliseconds(30)), bytes({1, 2, 3}));
}

TEST_F(Pacer, QueueIsBoundedAndConsumingMakesRoomAgain) {
    const std::size_t chunk = 1000;
    std::size_t accepted = 0;
    while (pacer.queue(std::vector<uint8_t>(chunk, 1), t0, 0, 0))
        ++accepted;
    // A reply is taken whole or refused, hence the rounding down.
    EXPECT_EQ(accepted, emu::OutputPacer::MaxQueuedBytes / chunk);
    EXPECT_EQ(pacer.queuedBytes(), accepted * chunk);
    EXPECT_FALSE(pacer.queue(std::vector<uint8_t>(chunk, 2), t0, 0, 0));
    EXPECT_EQ(pacer.queuedBytes(), accepted * chunk) << "a refused reply adds nothing";
    pacer.consume(chunk);
    EXPECT_TRUE(pacer.queue(std::vector<uint8_t>(chunk, 3), t0, 0, 0));
    // The fill values tell the replies apart: 3 at the end means the refused 2s left no trace.
    EXPECT_EQ(pacer.due(t0).back(), 3) << "the accepted reply goes out last";
    pacer.clear();
    EXPECT_EQ(pacer.queuedBytes(), 0u);
}

TEST_F(Pacer, ZeroBaudReleasesAtOnceAndClearDropsEverything) {
    // Without a rate, the 100-byte request takes no line time either.
    pacer.queue(bytes({9, 8, 7}), t0, 0, 100);
    pacer.queue(bytes({6}), t0, 0, 100);
    EXPECT_EQ(pacer.due(t0), bytes({9, 8, 7, 6}));
    pacer.clear();
    EXPECT_TRUE(pacer.due(t0 + seconds(1)).empty());
    pacer.queue({}, t0, 1000, 0); // nothing to send is not a reply
    EXPECT_TRUE(pacer.empty());
}

} // namespace
