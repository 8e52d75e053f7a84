// Baud-rate table and the pacing of replies.
#include "emulator/wire_time.h"

#include <algorithm>

namespace emu {

// Converts line speeds to bit rates and holds replies back until a serial line of that rate would
// have carried them. queue() gives each reply a start time and a time per byte, due() works out
// from the clock how much may be written, and consume() moves the queue on by what was written.
// nextDue() and pollTimeout() turn the next byte's time into a wait for the poll loop.
std::optional<int> baudFromSpeed(speed_t speed) {
    struct Row {
        speed_t speed;
        int baud;
    };
    static const Row rows[] = {
        {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
        {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
        {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
        {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
        {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
        {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
        {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
        {B3500000, 3500000}, {B4000000, 4000000},
    };
    for (const Row &row : rows)
        if (row.speed == speed)
            return row.baud;
    return std::nullopt;
}

std::chrono::nanoseconds wireTime(std::size_t bytes, int baud) {
    if (baud <= 0)
        return std::chrono::nanoseconds(0);
    // In whole nanoseconds, rounded up, without overflow for any sane size.
    const long double ns = (long double)bytes * 10.0L * 1e9L / (long double)baud;
    // Adding 0.999 before the cut rounds up: one byte at 115200 baud takes 86805.56 ns and becomes
    // 86806.
    return std::chrono::nanoseconds(static_cast<long long>(ns + 0.999L));
}

bool OutputPacer::queue(std::vector<uint8_t> bytes, Clock::time_point now, int baud,
                        std::size_t requestBytes) {
    if (bytes.empty())
        return true;
    // Subtracting from the limit cannot wrap, because this check keeps queued_ at or below it.
    // With 65000 bytes queued, a reply of 536 still fits and one of 537 is refused.
    if (bytes.size() > MaxQueuedBytes - queued_)
        return false;
    queued_ += bytes.size();
    Segment segment;
    segment.byteTime = wireTime(1, baud);
    segment.start = now + wireTime(requestBytes, baud);
    // A reply queued while an earlier one is still going out starts when that one ends, so the two
    // never overlap.
    if (!segments_.empty())
        segment.start = std::max(segment.start, segments_.back().end());
    segment.bytes = std::move(bytes);
    segments_.push_back(std::move(segment));
    return true;
}

std::vector<uint8_t> OutputPacer::due(Clock::time_point now) const {
    std::vector<uint8_t> out;
    for (const Segment &s : segments_) {
        std::size_t ready = s.bytes.size();
        if (s.byteTime.count() > 0) {
            if (now < s.start)
                break;
            // Whole byte times since the start: a byte is ready only once its last bit would be
            // out, so the first one waits a full byteTime.
            ready =
                std::min<std::size_t>(s.bytes.size(), std::size_t((now - s.start) / s.byteTime));
            // Keeps the range copied below from running backwards when now gives fewer bytes than
            // were already sent.
            ready = std::max(ready, s.sent);
        }
        out.insert(out.end(), s.bytes.begin() + long(s.sent), s.bytes.begin() + long(ready));
        // A segment that is not fully ready holds back those behind it, which keeps the output
        // contiguous.
        if (ready < s.bytes.size())
            break;
    }
    return out;
}

void OutputPacer::consume(std::size_t n) {
    while (n > 0 && !segments_.empty()) {
        Segment &s = segments_.front();
        const std::size_t take = std::min(n, s.bytes.size() - s.sent);
        s.sent += take;
        n -= take;
        queued_ -= take;
        if (s.sent == s.bytes.size())
            segments_.pop_front();
    }
}

std::optional<Clock::time_point> OutputPacer::nextDue() const {
    if (segments_.empty())
        return std::nullopt;
    const Segment &s = segments_.front();
    // After 3 sent bytes the fourth falls due at start plus 4 byte times.
    return s.start + s.byteTime * long(s.sent + 1);
}

std::optional<timespec> pollTimeout(std::optional<Clock::time_point> next, Clock::time_point now) {
    if (!next)
        return std::nullopt;
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - now);
    if (wait <= std::chrono::nanoseconds::zero())
        return timespec{0, 0};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    // Split because tv_nsec must stay below one second: a wait of 1.25 s becomes 1 s and 250000000
    // ns.
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((wait - seconds).count())};
}

} // namespace emu
