// Builds the path by plain string replacement rather than formatting.
#include "zdk/port_path.h"

#include <climits>
#include <cstdlib>

namespace zdk {

PortPathResult portPath(const std::string &pattern, int32_t index) {
    PortPathResult result;
    if (index < 0) {
        result.error = {ErrorCode::BadPortIndex,
                        "Port index " + std::to_string(index) +
                            " is invalid: port indexes count from 0 (ComNumber 1 is index 0)"};
        return result;
    }
    const auto refuse = [&](const std::string &why) {
        result.error = {ErrorCode::BadPortPattern,
                        "ZDK95EG_PORTS \"" + printableText(pattern) + "\" is not a valid port " +
                            "pattern (" + why +
                            "): give a device path with at most one %d for the port index"};
        return result;
    };
    if (pattern.empty())
        return refuse("it is empty");
    std::size_t conversion = std::string::npos;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\0')
            return refuse("it holds a NUL byte");
        if (pattern[i] != '%')
            continue;
        if (i + 1 >= pattern.size() || pattern[i + 1] != 'd')
            return refuse("only %d may follow a percent sign");
        if (conversion != std::string::npos)
            return refuse("it has more than one %d");
        conversion = i;
        ++i;
    }
    std::string path = pattern;
    if (conversion != std::string::npos)
        path.replace(conversion, 2, std::to_string(index));
    if (path.size() >= PATH_MAX)
        return refuse("the path is too long");
    result.ok = true;
    result.path = path;
    return result;
}

std::string portPatternFromEnvironment() {
    const char *env = std::getenv("ZDK95EG_PORTS");
    return env != nullptr && env[0] != '\0' ? std::string(env) : std::string(DefaultPortPattern);
}

} // namespace zdk
