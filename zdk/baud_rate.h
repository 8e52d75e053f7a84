// Baud rates the library can set, and the termios speed of each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <termios.h>

namespace zdk {

std::optional<speed_t> speedForBaudRate(int32_t baudRate);
// "300, 600, ... 921600", for error texts.
std::string supportedBaudRates();

// Wire time of n bytes at baudRate, 10 bits a byte, rounded up to whole ms.
int64_t wireTimeMs(std::size_t bytes, int32_t baudRate);

} // namespace zdk
