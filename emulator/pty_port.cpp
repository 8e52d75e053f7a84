// posix_openpt and friends, raw mode, and link handling.
#include "emulator/pty_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/wire_time.h"

namespace emu {
namespace {

// Reads errno at the time of the call, so use it before any cleanup, such as unlink(), that could
// overwrite the value.
std::string systemError(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

// readlink() adds no terminator and cuts long targets without an error. A completely filled buffer
// is therefore treated as too long, and the string is built from the returned length. A path that
// is missing or is no symbolic link also gives nullopt.
std::optional<std::string> readLink(const std::string &path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0 || std::size_t(n) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, std::size_t(n));
}

} // namespace

std::optional<PtyPort> PtyPort::open(std::string &error) {
    PtyPort port;
    port.master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!port.master_) {
        error = systemError("posix_openpt");
        return std::nullopt;
    }
    // The slave cannot be opened while it is locked, so this has to come before the open() further
    // down.
    if (::grantpt(port.master_.get()) != 0 || ::unlockpt(port.master_.get()) != 0) {
        error = systemError("grantpt/unlockpt");
        return std::nullopt;
    }
    char name[128];
    if (::ptsname_r(port.master_.get(), name, sizeof name) != 0) {
        error = systemError("ptsname");
        return std::nullopt;
    }
    port.slavePath_ = name;
    const int flags = ::fcntl(port.master_.get(), F_GETFL);
    // Adds O_NONBLOCK to the flags already set, so that a read with nothing waiting returns at
    // once instead of stalling the caller.
    if (flags < 0 || ::fcntl(port.master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        error = systemError("fcntl O_NONBLOCK");
        return std::nullopt;
    }
    port.slaveHold_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!port.slaveHold_) {
        error = systemError(std::string("open ") + name);
        return std::nullopt;
    }
    // On Linux the master's termios calls act on the slave's settings: raw mode
    // here means no echo and no line editing before the library sets its own.
    termios tio{};
    // Starts from the current settings, because cfmakeraw() and the speed calls change only part
    // of the structure.
    if (::tcgetattr(port.master_.get(), &tio) != 0) {
        error = systemError("tcgetattr");
        return std::nullopt;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(port.master_.get(), TCSANOW, &tio) != 0) {
        error = systemError("tcsetattr");
        return std::nullopt;
    }
    return port;
}

// Asks through the master, which on Linux sees the slave's settings. Only the output speed is
// looked at; until the other side changes it, that is the B115200 set in open().
std::optional<int> PtyPort::baud() const {
    termios tio{};
    if (::tcgetattr(master_.get(), &tio) != 0)
        return std::nullopt;
    return baudFromSpeed(::cfgetospeed(&tio));
}

bool pointLinkAt(const std::string &link, const std::string &target, std::string &error) {
    struct stat info {};
    // lstat() looks at the link itself, so a dangling link can still be replaced. A path that does
    // not exist yet passes as well.
    if (::lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        error = link + " exists and is not a symbolic link; not replacing it";
        return false;
    }
    // A fresh name beside the link, so the rename stays within one folder; a
    // name already in use is skipped, never removed.
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        // For a link /tmp/phone and process 42 the first name is /tmp/phone.tmp.42.0, then
        // /tmp/phone.tmp.42.1 if that is taken. Any error other than EEXIST ends the search at
        // once.
        temp = link + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        if (::symlink(target.c_str(), temp.c_str()) == 0)
            break;
        if (errno != EEXIST || attempt >= 100) {
            error = systemError("symlink " + temp);
            return false;
        }
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        error = systemError("rename " + temp + " to " + link);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Compares the text stored in the link, without resolving either path, so target must be spelled
// as it was given to pointLinkAt().
void removeLinkTo(const std::string &link, const std::string &target) {
    const auto current = readLink(link);
    if (current && *current == target)
        ::unlink(link.c_str());
}

void retireLinkTo(const std::string &link, const std::string &target) {
    const auto current = readLink(link);
    if (!current || *current != target)
        return;
    const std::size_t slash = link.rfind('/');
    // The new target is only a file name, which the system resolves relative to the link's own
    // folder: /tmp/phone ends up pointing at phone.gone, meaning /tmp/phone.gone.
    const std::string name = slash == std::string::npos ? link : link.substr(slash + 1);
    std::string ignored;
    pointLinkAt(link, name + ".gone", ignored);
}

} // namespace emu
