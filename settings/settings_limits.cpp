// The settings file scanned in whole lines, as the reader would have to read
// it to miss nothing.
#include "settings/settings_limits.h"

#include "link/outside_text.h"
#include "settings/read_ini_setting.h"
#include "settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace vostrel {

namespace {

// The reader's pieces: 1023 characters, the line end (LF, or CR LF read as
// LF) counted among them.
constexpr std::size_t ReaderPiece = 1023;
// More than any settings file needs; a larger one is looked at this far.
constexpr std::size_t ScanLimit = 16 * 1024 * 1024;

// The file's text, when it is a regular file (the reader takes no other).
std::optional<std::string> fileText(const char *fileName) {
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        text.emplace();
        char buffer[65536];
        ssize_t n = 0;
        while (text->size() < ScanLimit && (n = ::read(fd, buffer, sizeof buffer)) > 0)
            text->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Outside text in a note: escaped, and no more of it than tells what it is.
std::string shortened(const std::string &text) {
    constexpr std::size_t Shown = 40;
    return vst::escapedText(text.substr(0, Shown)) + (text.size() > Shown ? "..." : "");
}

std::string quoted(const std::string &text) {
    return "\"" + shortened(text) + "\"";
}

// An over-long line: what it is, and what the reader makes of it.
std::string overLongLine(const std::string &fileName, int number, const std::string &line,
                         const std::optional<std::string> &section) {
    std::string note = vst::escapedText(fileName) + " line " + std::to_string(number) + " has " +
                       std::to_string(line.size()) + " characters, more than the " +
                       std::to_string(ReaderPiece) + " the settings reader takes at a time";
    const std::string rest = line.substr(ReaderPiece);
    if (line[0] == ';' || line[0] == '#') {
        note += "; the rest of this comment is read as settings of its own: " + quoted(rest);
    } else if (line[0] == '[') {
        note += "; the rest of this section header is read as a line of its own: " + quoted(rest);
    } else if (const std::size_t equals = line.find('='); equals < ReaderPiece - 1) {
        const std::string key = line.substr(0, equals);
        note += ": " + (section ? "[" + shortened(*section) + "] " : std::string()) +
                shortened(key) + " has a value of " + std::to_string(line.size() - equals - 1) +
                " characters, cut to its first " + std::to_string(ReaderPiece - equals - 1) +
                ", and the rest is read as a line of its own: " + quoted(rest);
    } else {
        note += "; the rest is read as a line of its own: " + quoted(rest);
    }
    return note + "\n";
}

} // namespace

std::vector<std::string> settingsCutByTheReader(const char *fileName) {
    std::vector<std::string> notes;
    const std::optional<std::string> text = fileText(fileName);
    if (!text)
        return notes;

    std::optional<std::string> section;
    int number = 0;
    for (std::size_t start = 0; start < text->size();) {
        const std::size_t end = text->find('\n', start);
        const bool ended = end != std::string::npos;
        std::string line = text->substr(start, ended ? end - start : std::string::npos);
        start = ended ? end + 1 : text->size();
        ++number;
        if (ended && !line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[')
            section = line.substr(1, line.find(']', 1) - 1);
        // A line of exactly 1023 characters and its line end loses nothing:
        // the second piece is the line end alone.
        if (line.size() > ReaderPiece)
            notes.push_back(overLongLine(fileName, number, line, section));
    }

    // Values the reader found, longer than the setting takes.
    for (const SettingEntry *table : {SettingsTable, ExtraSettingsTable}) {
        const int count = table == SettingsTable ? SettingCount : ExtraSettingCount;
        for (int i = 0; i < count; ++i) {
            const SettingEntry &entry = table[i];
            if (entry.typeCode[0] != 'S' && entry.typeCode[0] != 's')
                continue;
            const std::size_t capacity = std::strtoul(entry.typeCode + 1, nullptr, 10);
            std::string value;
            if (capacity == 0 || !findIniValue(fileName, entry.section, entry.key, value) ||
                value.size() < capacity)
                continue;
            notes.push_back("[" + std::string(entry.section) + "] " + entry.key + " has " +
                            std::to_string(value.size()) + " characters, more than the " +
                            std::to_string(capacity - 1) + " it may have: only " +
                            quoted(value.substr(0, capacity - 1)) + " is used\n");
        }
    }
    return notes;
}

} // namespace vostrel
