// Port index to device path, through the ZDK95EG_PORTS pattern.
#pragma once

#include "zdk/errors.h"

#include <cstdint>
#include <string>

namespace zdk {

inline constexpr const char *DefaultPortPattern = "/dev/ttyS%d";

struct PortPathResult {
    bool ok = false;
    std::string path;
    ErrorReport error;
};

// The pattern holds at most one "%d", replaced by the decimal index; a pattern
// without one names the same device for every index. Any other '%' is refused,
// so the pattern never reaches a printf-style formatter.
PortPathResult portPath(const std::string &pattern, int32_t index);

// The pattern from the environment, or the default when it is unset or empty.
std::string portPatternFromEnvironment();

} // namespace zdk
