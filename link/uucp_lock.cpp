// Only a lock that is plainly a dead process's is ever called stale: anything
// else at the name (a link, a folder, a PID in some other form) may be a live
// program's way of holding the port, and counts as held.
#include "link/uucp_lock.h"

#include "link/outside_text.h"
#include "link/regular_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace vst {

namespace {

// The kernel's own ceiling (PID_MAX_LIMIT); a binary value above it is text
// that happens to be four bytes long, not a PID.
constexpr uint32_t PidCeiling = 4 * 1024 * 1024;
constexpr std::size_t TextLockSize = 11;
constexpr std::size_t BinaryLockSize = 4;

LockFileState foreign(std::string reason) {
    LockFileState state;
    state.kind = LockFileState::Kind::Foreign;
    state.reason = std::move(reason);
    return state;
}

} // namespace

std::string formatLockContent(pid_t pid) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%10ld\n", static_cast<long>(pid));
    return buffer;
}

std::optional<pid_t> parseLockContent(const std::string &content) {
    if (content.size() == BinaryLockSize) {
        uint32_t value = 0;
        std::memcpy(&value, content.data(), sizeof value);
        if (value == 0 || value > PidCeiling)
            return std::nullopt;
        return static_cast<pid_t>(value);
    }
    if (content.size() != TextLockSize || content.back() != '\n')
        return std::nullopt;
    std::size_t i = 0;
    while (i < TextLockSize - 1 && content[i] == ' ')
        ++i;
    if (i == TextLockSize - 1)
        return std::nullopt;
    long long value = 0;
    for (; i < TextLockSize - 1; ++i) {
        if (content[i] < '0' || content[i] > '9')
            return std::nullopt;
        value = value * 10 + (content[i] - '0');
    }
    if (value <= 0 || value > INT_MAX)
        return std::nullopt;
    return static_cast<pid_t>(value);
}

std::string lockFileName(const std::string &devicePath) {
    const auto slash = devicePath.rfind('/');
    return "LCK.." + (slash == std::string::npos ? devicePath : devicePath.substr(slash + 1));
}

std::string lockDirectoryFromEnvironment() {
    const char *env = std::getenv("ZDK95EG_LOCKDIR");
    return env != nullptr && env[0] != '\0' ? std::string(env) : std::string(DefaultLockDirectory);
}

bool processAlive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

LockFileState inspectLockFile(const std::string &path) {
    OpenedFile file = openOwnFileForReading(path);
    if (!file.ok()) {
        if (file.errnum == ENOENT)
            return {};
        return foreign(file.wrongKind ? "is " + file.reason : "cannot be read: " + file.reason);
    }
    char buffer[64];
    ssize_t n = 0;
    do
        n = ::read(file.fd.get(), buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return foreign(std::string("cannot be read: ") + std::strerror(errno));
    const std::string content(buffer, static_cast<std::size_t>(n));
    const std::optional<pid_t> pid = parseLockContent(content);
    if (!pid)
        return foreign("holds \"" + escapedText(content) +
                       "\", not a process ID as lock files have it (ten characters and a "
                       "newline, or four bytes)");
    LockFileState state;
    state.kind = processAlive(*pid) ? LockFileState::Kind::Held : LockFileState::Kind::Stale;
    state.pid = *pid;
    return state;
}

} // namespace vst
