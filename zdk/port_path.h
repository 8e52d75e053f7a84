// Port index to device path. The mapping comes from the first of these that
// is there: the ZDK95EG_PORTS pattern, the library's ports.conf (the user's,
// then the system's), the serial devices present.
#pragma once

#include "zdk/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zdk {

struct PortPathResult {
    bool ok = false;
    std::string path;
    // Where the path came from, for the trace: "port 1 from ZDK95EG_PORTS".
    std::string origin;
    // The path comes from ZDK95EG_PORTS: the user named the device.
    bool fromEnvironment = false;
    ErrorReport error;
};

// Why pattern is no valid port pattern ("it has more than one %d"); nullopt
// for a valid one: at most one "%d", no other '%', no NUL byte, not empty.
std::optional<std::string> patternFault(const std::string &pattern);

// The pattern holds at most one "%d", replaced by the decimal index; a pattern
// without one names the same device for every index. Any other '%' is refused,
// so the pattern never reaches a printf-style formatter.
PortPathResult portPath(const std::string &pattern, int32_t index);

// What decides the mapping.
struct PortMappingSources {
    // ZDK95EG_PORTS; unset or empty: none.
    std::optional<std::string> pattern;
    // The ports.conf files to try, in order.
    std::vector<std::string> files;
    // The root of the folders discovery reads.
    std::string root = "/";
};

struct PortMapping {
    enum class Kind { Pattern, List };
    enum class Source { Environment, File, Discovery };
    Kind kind = Kind::List;
    Source source = Source::Discovery;
    std::string pattern;
    std::vector<std::string> devices; // port 1 first
    std::string file;                 // Source::File: which one
    int patternLine = 0;              // Source::File with a pattern
    ErrorReport error;                // set: a ports.conf that cannot be used
    std::string root = "/";           // Source::Discovery
};

// ZDK95EG_SYSROOT, the folder that stands for / where the library reads the
// system (/dev, /sys, /proc, /etc/zdk95eg); "/" when unset or empty.
std::string systemRootFromEnvironment();

// ZDK95EG_PORTS; $XDG_CONFIG_HOME/zdk95eg/ports.conf (a relative or unset
// XDG_CONFIG_HOME stands for $HOME/.config) and <root>/etc/zdk95eg/ports.conf;
// the root is ZDK95EG_SYSROOT, "/" when unset or empty.
PortMappingSources portMappingSourcesFromEnvironment();

// The first source that is there wins; discovery runs when none is, so the
// devices are those present now.
PortMapping resolvePortMapping(const PortMappingSources &sources);

PortPathResult portPath(const PortMapping &mapping, int32_t index);

// The device index reaches now, as the environment and the files say.
PortPathResult currentPortPath(int32_t index);

} // namespace zdk
