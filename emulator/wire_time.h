// Time on the wire: a serial line moves 10 bits a byte (start, 8 data, stop),
// so replies are released byte by byte at the rate the line is set to.
#pragma once

#include <termios.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace emu {

using Clock = std::chrono::steady_clock;

// Bits per second for a termios speed constant; none for B0 or unknown ones.
std::optional<int> baudFromSpeed(speed_t speed);

// How long bytes take on a line of baud bits per second.
std::chrono::nanoseconds wireTime(std::size_t bytes, int baud);

// The timeout for ppoll to wake at next: none waits for ever, a time already
// past does not wait. Not rounded to milliseconds: paced bytes spaced a fifth
// of a millisecond apart would otherwise leave up to a millisecond late.
std::optional<timespec> pollTimeout(std::optional<Clock::time_point> next, Clock::time_point now);

// Bytes waiting to go out, each released when a real line would have sent it.
// A baud of 0 releases bytes at once.
class OutputPacer {
  public:
    // A peer that sends requests but never reads the replies must not make the
    // queue grow without bound; a real line would lose them too.
    static constexpr std::size_t MaxQueuedBytes = 64 * 1024;

    // Queues a reply to a request of requestBytes: the line first carries the
    // request, then the reply, and never two replies at the same time. Returns
    // false, queueing nothing, when the reply would overfill the queue.
    bool queue(std::vector<uint8_t> bytes, Clock::time_point now, int baud,
               std::size_t requestBytes);
    // The bytes that may be written by now, in order, contiguous.
    std::vector<uint8_t> due(Clock::time_point now) const;
    // Marks n of the due bytes as written.
    void consume(std::size_t n);
    // When the next byte falls due; none when nothing waits.
    std::optional<Clock::time_point> nextDue() const;
    bool empty() const { return segments_.empty(); }
    // Bytes queued and not yet consumed.
    std::size_t queuedBytes() const { return queued_; }
    void clear() {
        segments_.clear();
        queued_ = 0;
    }

  private:
    struct Segment {
        std::vector<uint8_t> bytes;
        Clock::time_point start;
        std::chrono::nanoseconds byteTime;
        std::size_t sent = 0;
        Clock::time_point end() const { return start + byteTime * long(bytes.size()); }
    };
    std::deque<Segment> segments_;
    std::size_t queued_ = 0;
};

} // namespace emu
