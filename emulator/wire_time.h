// Time on the wire: a serial line moves 10 bits a byte (start, 8 data, stop),
// so replies are released byte by byte at the rate the line is set to.
#pragma once

#include <termios.h>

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

// Bytes waiting to go out, each released when a real line would have sent it.
// A baud of 0 releases bytes at once.
class OutputPacer {
  public:
    // Queues a reply to a request of requestBytes: the line first carries the
    // request, then the reply, and never two replies at the same time.
    void queue(std::vector<uint8_t> bytes, Clock::time_point now, int baud,
               std::size_t requestBytes);
    // The bytes that may be written by now, in order, contiguous.
    std::vector<uint8_t> due(Clock::time_point now) const;
    // Marks n of the due bytes as written.
    void consume(std::size_t n);
    // When the next byte falls due; none when nothing waits.
    std::optional<Clock::time_point> nextDue() const;
    bool empty() const { return segments_.empty(); }
    void clear() { segments_.clear(); }

  private:
    struct Segment {
        std::vector<uint8_t> bytes;
        Clock::time_point start;
        std::chrono::nanoseconds byteTime;
        std::size_t sent = 0;
        Clock::time_point end() const { return start + byteTime * long(bytes.size()); }
    };
    std::deque<Segment> segments_;
};

} // namespace emu
