// A malformed file is refused as a whole, with the line that is wrong: a port
// that silently went to another device would be worse than no port.
#include "zdk/ports_file.h"

#include "link/regular_file.h"
#include "zdk/port_path.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zdk {

namespace {

// Turns a ports.conf into a PortsFile. readPortsFile() reads the file under a size limit and hands
// the text to parsePortsFile(), which reduces each line to its entry and takes it as a pattern or
// a device path. Failures go through unusable(), which empties the pattern and the devices, so a
// caller gets either a complete mapping or an error, and state says which.
bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The entry of one line: cut at its comment, trimmed.
std::string entryOf(const std::string &line) {
    std::size_t end = line.size();
    // A '#' inside a name is kept: "/dev/a#1 # left" gives "/dev/a#1". Testing i == 0 first keeps
    // line[i - 1] in bounds.
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || blank(line[i - 1]))) {
            end = i;
            break;
        }
    std::size_t start = 0;
    while (start < end && (blank(line[start]) || line[start] == '\r'))
        ++start;
    // On a line of blanks start has already reached end, so the result is empty and the parser
    // skips it.
    while (end > start && (blank(line[end - 1]) || line[end - 1] == '\r'))
        --end;
    return line.substr(start, end - start);
}

PortsFile unusable(PortsFile file, const std::string &why) {
    file.state = PortsFile::State::Unusable;
    file.error = {ErrorCode::BadPortPattern, printableText(file.path) + " " + why};
    file.pattern.clear();
    file.devices.clear();
    return file;
}

} // namespace

PortsFile parsePortsFile(const std::string &text, const std::string &path) {
    PortsFile file;
    file.path = path;
    // Lines count from 1, so 0 means no device path so far; patternLine works the same way.
    int firstListLine = 0;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string entry = entryOf(text.substr(start, end - start));
        // A last line without a newline puts start past the end of the text, which stops the loop;
        // a final newline adds no extra line.
        start = end + 1;
        // Counted before empty entries are skipped, so the numbers in error texts match what an
        // editor shows.
        ++lineNumber;
        if (entry.empty())
            continue;
        const std::string line = "line " + std::to_string(lineNumber);
        // A std::string can carry a NUL, but a system call would take the path only up to it and
        // open another name.
        if (entry.find('\0') != std::string::npos)
            return unusable(file, line + " holds a NUL byte: give one device path a line");
        // PATH_MAX includes the closing NUL, so the longest entry accepted is PATH_MAX - 1 bytes.
        if (entry.size() >= PATH_MAX)
            return unusable(file, line + " is too long for a device path");
        // Any '%' makes the entry a pattern, so that one other than a single
        // %d is refused rather than taken for part of a device's name.
        if (entry.find('%') != std::string::npos) {
            if (const auto fault = patternFault(entry))
                return unusable(file, line + ", \"" + printableText(entry) +
                                          "\", is not a valid port pattern (" + *fault +
                                          "): give a device path with at most one %d");
            // Catches a second pattern and a pattern after device paths; the check below catches
            // the reverse order.
            if (file.patternLine != 0 || firstListLine != 0)
                return unusable(file, line + " is a pattern beside other entries (line " +
                                          std::to_string(file.patternLine != 0 ? file.patternLine
                                                                               : firstListLine) +
                                          "): give either one pattern line or one device "
                                          "path a line");
            file.pattern = entry;
            file.patternLine = lineNumber;
            continue;
        }
        if (file.patternLine != 0)
            return unusable(file, line + " is a device path after the pattern of line " +
                                      std::to_string(file.patternLine) +
                                      ": give either one pattern line or one device path a line");
        if (firstListLine == 0)
            firstListLine = lineNumber;
        // The position in the list is the port number, so comments and blank lines use up none,
        // and a device listed twice gets two ports.
        file.devices.push_back(entry);
    }
    if (file.patternLine != 0)
        file.state = PortsFile::State::Pattern;
    else if (!file.devices.empty())
        file.state = PortsFile::State::List;
    else
        file.state = PortsFile::State::Empty;
    return file;
}

PortsFile readPortsFile(const std::string &path) {
    PortsFile file;
    file.path = path;
    // Non-blocking, so that a FIFO put there cannot hold the open.
    vst::OpenedFile opened = vst::openFileForReading(path);
    if (!opened.ok()) {
        // Only a file that is not there leaves the state Missing. One that exists but may not be
        // read is an error, so it is not silently passed over.
        if (opened.errnum == ENOENT || opened.errnum == ENOTDIR)
            return file;
        return unusable(file, opened.wrongKind ? "is " + opened.reason
                                               : "cannot be read: " + opened.reason);
    }
    const vst::UniqueFd &fd = opened.fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return unusable(file, std::string("cannot be read: ") + std::strerror(errno));
    if (static_cast<unsigned long long>(st.st_size) > MaxPortsFileSize)
        return unusable(file, "is larger than " + std::to_string(MaxPortsFileSize / 1024) +
                                  " KiB: it should list a few ports");
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unusable(file, std::string("cannot be read: ") + std::strerror(errno));
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked again while reading, because the file can grow after fstat() and some files, as
        // in /proc, report size 0. Exactly 64 KiB is still accepted.
        if (text.size() > MaxPortsFileSize)
            return unusable(file, "is larger than " + std::to_string(MaxPortsFileSize / 1024) +
                                      " KiB: it should list a few ports");
    }
    return parsePortsFile(text, path);
}

} // namespace zdk
