// ports.conf, the library's own settings file for the port mapping: either one
// pattern line with %d, or one device path a line, port 1 first.
#pragma once

#include "zdk/errors.h"

#include <string>
#include <vector>

namespace zdk {

// Larger files are refused rather than read: a list of ports is a few lines.
inline constexpr std::size_t MaxPortsFileSize = 64 * 1024;

struct PortsFile {
    enum class State {
        Missing,  // no such file: the next place is looked at
        Empty,    // no entries (only comments and blank lines): as if missing
        Pattern,  // one line with %d
        List,     // device paths, port 1 first
        Unusable, // cannot be read, or malformed: error says why
    };
    State state = State::Missing;
    std::string path; // the file, for texts
    std::string pattern;
    int patternLine = 0;
    std::vector<std::string> devices;
    ErrorReport error;
};

// Each line is cut at a '#' that starts it or follows a blank, then trimmed of
// blanks (and of a CR); what is left is an entry. An entry that holds a '%'
// is a pattern, which must then have exactly one "%d" and no other '%', and
// be the file's only entry.
PortsFile parsePortsFile(const std::string &text, const std::string &path);

// Missing for a file that does not exist; Unusable for one that cannot be
// read, is no regular file, or is larger than MaxPortsFileSize.
PortsFile readPortsFile(const std::string &path);

} // namespace zdk
