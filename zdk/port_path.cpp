// Builds paths by plain string replacement rather than formatting, and decides
// the mapping afresh on every call, so that a device plugged in, or a
// ports.conf written, counts from the next call on.
#include "zdk/port_path.h"

#include "zdk/port_discovery.h"
#include "zdk/ports_file.h"

#include <climits>
#include <cstdlib>

namespace zdk {

namespace {

const char *const PatternAdvice = "give a device path with at most one %d for the port index";

// ComNumber of an index, which may be INT32_MAX.
std::string portNumber(int32_t index) {
    // Widened to 64 bits before the addition, because INT32_MAX + 1 overflows an int32_t; index
    // 2147483647 gives "2147483648".
    return std::to_string(static_cast<int64_t>(index) + 1);
}

ErrorReport badIndex(int32_t index) {
    return {ErrorCode::BadPortIndex,
            "Port index " + std::to_string(index) +
                " is invalid: port indexes count from 0 (ComNumber 1 is index 0)"};
}

// subject names the pattern in texts: where it comes from, and the pattern.
PortPathResult expand(const std::string &pattern, int32_t index, const std::string &subject) {
    PortPathResult result;
    const auto refuse = [&](const std::string &why) {
        result.error = {ErrorCode::BadPortPattern,
                        subject + " is not a valid port pattern (" + why + "): " + PatternAdvice};
        return result;
    };
    // This check must come before the replacement: it ensures that the pattern holds at most one
    // %d and no other percent sign, so a single find and replace is enough.
    if (const auto fault = patternFault(pattern))
        return refuse(*fault);
    std::string path = pattern;
    const std::size_t conversion = path.find("%d");
    // "/dev/ttyUSB%d" with index 3 becomes "/dev/ttyUSB3". A pattern without %d is accepted too
    // and gives the same path for every index.
    if (conversion != std::string::npos)
        path.replace(conversion, 2, std::to_string(index));
    // PATH_MAX counts the terminating NUL, so the longest path let through has PATH_MAX - 1 bytes.
    // The length is checked after the replacement, as the digits of the index can make the path
    // longer than the pattern.
    if (path.size() >= PATH_MAX)
        return refuse("the path is too long");
    result.ok = true;
    result.path = path;
    return result;
}

std::string environmentSubject(const std::string &pattern) {
    return "ZDK95EG_PORTS \"" + printableText(pattern) + "\"";
}

std::string deviceCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " device" : " devices");
}

// Reached from portPath only for a list mapping whose index is past its end. A ports file and
// discovery get different advice: the file can be edited, while discovery depends on what is
// plugged in.
ErrorReport notListed(const PortMapping &mapping, int32_t index) {
    const std::string port = portNumber(index);
    const std::size_t count = mapping.devices.size();
    if (mapping.source == PortMapping::Source::File)
        return {ErrorCode::DeviceMissing,
                "Port " + port + " is not in " + printableText(mapping.file) + ": it lists " +
                    deviceCount(count) + ", ports 1 to " + std::to_string(count) +
                    "; add a line for port " + port + " or set ComNumber to a listed port"};
    // From here on the list came from discovery, the one case in which resolvePortMapping fills in
    // mapping.root.
    const std::string byId = rootPrefix(mapping.root) + "/dev/serial/by-id";
    if (count == 0)
        return {ErrorCode::DeviceMissing,
                "No serial device found: nothing in " + printableText(byId) +
                    ", no ttyUSB or ttyACM device and no ttyS port with a UART; plug in the "
                    "cable and its USB adapter, check 'ls " +
                    printableText(byId) +
                    "' and 'dmesg' for its driver, or name the device in ports.conf"};
    std::string found;
    for (const std::string &device : mapping.devices)
        found += (found.empty() ? "" : ", ") + printableText(device);
    return {ErrorCode::DeviceMissing, "Port " + port + " not found: " + deviceCount(count) +
                                          " found, ports 1 to " + std::to_string(count) + ": " +
                                          found};
}

// A relative value is treated like an unset one, since a path built on it would depend on the
// current directory.
std::string absoluteOrEmpty(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

} // namespace

std::optional<std::string> patternFault(const std::string &pattern) {
    if (pattern.empty())
        return "it is empty";
    bool converts = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A std::string can carry a NUL, but a system call would stop reading the path there and
        // reach a different file.
        if (pattern[i] == '\0')
            return "it holds a NUL byte";
        if (pattern[i] != '%')
            continue;
        // There is no escape for a literal percent sign: "%%", "%02d" and a percent sign at the
        // very end are all refused.
        if (i + 1 >= pattern.size() || pattern[i + 1] != 'd')
            return "only %d may follow a percent sign";
        if (converts)
            return "it has more than one %d";
        converts = true;
        ++i;
    }
    return std::nullopt;
}

PortPathResult portPath(const std::string &pattern, int32_t index) {
    if (index < 0) {
        PortPathResult result;
        result.error = badIndex(index);
        return result;
    }
    return expand(pattern, index, environmentSubject(pattern));
}

std::string systemRootFromEnvironment() {
    const char *root = std::getenv("ZDK95EG_SYSROOT");
    return root != nullptr && root[0] != '\0' ? std::string(root) : std::string("/");
}

PortMappingSources portMappingSourcesFromEnvironment() {
    PortMappingSources sources;
    const char *pattern = std::getenv("ZDK95EG_PORTS");
    if (pattern != nullptr && pattern[0] != '\0')
        sources.pattern = pattern;
    // XDG_CONFIG_HOME comes first and HOME's .config folder is the fallback; with neither usable,
    // only the file under etc is listed. The user's file is pushed first because
    // resolvePortMapping stops at the first file that settles the mapping. ZDK95EG_SYSROOT moves
    // the etc file but not the user's.
    std::string config = absoluteOrEmpty("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::string home = absoluteOrEmpty("HOME");
        if (!home.empty())
            config = rootPrefix(home) + "/.config";
    }
    if (!config.empty())
        sources.files.push_back(rootPrefix(config) + "/zdk95eg/ports.conf");
    sources.root = systemRootFromEnvironment();
    sources.files.push_back(rootPrefix(sources.root) + "/etc/zdk95eg/ports.conf");
    return sources;
}

PortMapping resolvePortMapping(const PortMappingSources &sources) {
    PortMapping mapping;
    // A pattern from the environment wins over all files and over discovery, which are then not
    // even looked at. It is not checked here; expand refuses a bad one when a port is asked for.
    if (sources.pattern) {
        mapping.kind = PortMapping::Kind::Pattern;
        mapping.source = PortMapping::Source::Environment;
        mapping.pattern = *sources.pattern;
        return mapping;
    }
    for (const std::string &file : sources.files) {
        PortsFile read = readPortsFile(file);
        // Only a missing or empty file passes the turn to the next one. An unusable file ends the
        // search with its error, so a mistake in the user's file is reported instead of the ports
        // quietly coming from somewhere else.
        if (read.state == PortsFile::State::Missing || read.state == PortsFile::State::Empty)
            continue;
        mapping.source = PortMapping::Source::File;
        mapping.file = file;
        if (read.state == PortsFile::State::Unusable) {
            mapping.error = read.error;
        } else if (read.state == PortsFile::State::Pattern) {
            mapping.kind = PortMapping::Kind::Pattern;
            mapping.pattern = read.pattern;
            mapping.patternLine = read.patternLine;
        } else {
            mapping.devices = std::move(read.devices);
        }
        return mapping;
    }
    mapping.root = sources.root;
    mapping.devices = discoverSerialDevices(sources.root);
    return mapping;
}

PortPathResult portPath(const PortMapping &mapping, int32_t index) {
    PortPathResult result;
    if (index < 0) {
        result.error = badIndex(index);
        return result;
    }
    // An error in the mapping applies to every index, so it is reported before any lookup; a
    // negative index is still refused ahead of it.
    if (mapping.error.code != ErrorCode::None) {
        result.error = mapping.error;
        return result;
    }
    const std::string port = "port " + portNumber(index);
    switch (mapping.source) {
    case PortMapping::Source::Environment:
        // expand's result replaces the whole struct, so origin and fromEnvironment have to be set
        // after this call or they would be lost.
        result = expand(mapping.pattern, index, environmentSubject(mapping.pattern));
        result.origin = port + " from ZDK95EG_PORTS";
        result.fromEnvironment = true;
        break;
    case PortMapping::Source::File:
        if (mapping.kind == PortMapping::Kind::Pattern)
            result = expand(mapping.pattern, index,
                            "Line " + std::to_string(mapping.patternLine) + " of " +
                                printableText(mapping.file) + ", \"" +
                                printableText(mapping.pattern) + "\",");
        result.origin = port + " from " + mapping.file;
        break;
    case PortMapping::Source::Discovery:
        result.origin = port + ", found by discovery";
        break;
    }
    if (mapping.kind == PortMapping::Kind::List) {
        // With two devices listed, index 1 gives the second, while index 2 fails and is reported
        // as port 3. The cast is sound because negative indexes have already been turned away.
        if (static_cast<std::size_t>(index) < mapping.devices.size()) {
            result.ok = true;
            result.path = mapping.devices[static_cast<std::size_t>(index)];
        } else {
            result.error = notListed(mapping, index);
        }
    }
    // The switch sets origin before it is known whether the lookup succeeds, so it is cleared
    // again on failure; fromEnvironment stays set.
    if (!result.ok)
        result.origin.clear();
    return result;
}

// Environment, files and device folders are read again on each call, so under discovery the same
// index can lead to another device once one earlier in the order is unplugged. A caller that needs
// one steady path should keep the result.
PortPathResult currentPortPath(int32_t index) {
    return portPath(resolvePortMapping(portMappingSourcesFromEnvironment()), index);
}

} // namespace zdk
