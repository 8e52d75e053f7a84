// The lock is created with O_EXCL, so two programs racing for a port cannot
// both believe they hold it.
#include "zdk/lock_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace zdk {

namespace {

bool processAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::optional<std::string> readSmallFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

std::string formatLockContent(pid_t pid) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%10ld\n", static_cast<long>(pid));
    return buffer;
}

std::optional<pid_t> parseLockContent(const std::string &content) {
    std::size_t i = 0;
    while (i < content.size() && content[i] == ' ')
        ++i;
    long value = 0;
    std::size_t digits = 0;
    for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (content[i] - '0');
        if (value > INT_MAX)
            return std::nullopt;
    }
    while (i < content.size() && content[i] == ' ')
        ++i;
    if (i < content.size() && content[i] == '\n')
        ++i;
    if (digits == 0 || i != content.size() || value <= 0)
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

LockFile::Outcome LockFile::acquire(const std::string &directory, const std::string &devicePath) {
    release();
    holder_ = 0;
    const std::string path = directory + "/" + lockFileName(devicePath);
    // Two rounds: the second follows the removal of a stale lock.
    for (int round = 0; round < 2; ++round) {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const std::string content = formatLockContent(::getpid());
            const bool written =
                ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
            ::close(fd);
            if (!written) {
                ::unlink(path.c_str());
                return Outcome::NotUsed;
            }
            path_ = path;
            held_ = true;
            return Outcome::Held;
        }
        if (errno != EEXIST)
            return Outcome::NotUsed; // no lock folder, or one we may not write
        const auto content = readSmallFile(path);
        if (!content)
            return Outcome::NotUsed;
        const auto pid = parseLockContent(*content);
        if (pid && processAlive(*pid)) {
            holder_ = *pid;
            return Outcome::Busy;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return Outcome::NotUsed;
    }
    return Outcome::NotUsed;
}

void LockFile::release() {
    if (!held_)
        return;
    // Remove only our own lock, not one a later owner put there.
    const auto content = readSmallFile(path_);
    if (content && parseLockContent(*content) == ::getpid())
        ::unlink(path_.c_str());
    held_ = false;
    path_.clear();
}

} // namespace zdk
