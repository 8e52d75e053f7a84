// Only the standard rates: a serial adapter or a pty accepts these everywhere.
#include "zdk/baud_rate.h"

namespace zdk {

namespace {

struct Rate {
    int32_t baud;
    speed_t speed;
};

constexpr Rate rates[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

} // namespace

// Only an exact match counts; for a rate outside the table the result is empty, which WComOpen
// reports as BadBaudRate.
std::optional<speed_t> speedForBaudRate(int32_t baudRate) {
    for (const Rate &r : rates)
        if (r.baud == baudRate)
            return r.speed;
    return std::nullopt;
}

std::string supportedBaudRates() {
    std::string s;
    for (const Rate &r : rates)
        s += (s.empty() ? "" : ", ") + std::to_string(r.baud);
    return s;
}

int64_t wireTimeMs(std::size_t bytes, int32_t baudRate) {
    // Keeps the division below from running with a zero or negative divisor.
    if (baudRate <= 0)
        return 0;
    // 12 bytes at 9600 baud give 120000; adding 9599 before the division makes 12.5 ms come out as
    // 13.
    const int64_t bits = static_cast<int64_t>(bytes) * 10 * 1000;
    return (bits + baudRate - 1) / baudRate;
}

} // namespace zdk
