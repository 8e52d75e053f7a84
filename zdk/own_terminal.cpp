// Matched by device number where the node is a real one, and by name under
// the root's dev folder, so that a link to a console is caught as well as a
// scratch tree in a test.
#include "zdk/own_terminal.h"

#include "link/kernel_console.h"
#include "link/system_root.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zdk {

namespace {

constexpr unsigned TtyMajor = 4;    // virtual consoles tty0 to tty63 (ttyS are 64 on)
constexpr unsigned TtyAuxMajor = 5; // /dev/tty (minor 0) and /dev/console (minor 1)
constexpr unsigned VirtualConsoles = 64;

// The controlling terminal's device number from /proc/self/stat (tty_nr, the
// seventh field, after the command name in parentheses); 0 for none.
dev_t controllingTerminal() {
    std::ifstream in("/proc/self/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, tty = 0;
    if (!(fields >> state >> ppid >> pgrp >> session >> tty) || tty <= 0)
        return 0;
    const auto nr = static_cast<unsigned long>(tty);
    return ::makedev((nr >> 8) & 0xFFF, (nr & 0xFF) | ((nr >> 12) & 0xFFF00));
}

bool streamOn(dev_t rdev) {
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat status {};
        if (::isatty(fd) == 1 && ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
            status.st_rdev == rdev)
            return true;
    }
    return false;
}

std::optional<unsigned long> virtualConsoleNumber(const std::string &name) {
    if (name.size() <= 3 || name.size() > 5 || name.compare(0, 3, "tty") != 0 ||
        !std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::strtoul(name.c_str() + 3, nullptr, 10);
}

} // namespace

std::optional<std::string> ownTerminal(const std::string &root, const std::string &path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    const bool device = S_ISCHR(status.st_mode);
    const unsigned major = device ? ::major(status.st_rdev) : 0;
    const unsigned minor = device ? ::minor(status.st_rdev) : 0;
    const std::string dev = vst::rootPrefix(root) + "/dev";

    // The name in the root's dev folder that path leads to, if it is there.
    std::string name;
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        const std::string full(real);
        std::free(real);
        if (full.size() > dev.size() + 1 && full.compare(0, dev.size() + 1, dev + "/") == 0 &&
            full.find('/', dev.size() + 1) == std::string::npos)
            name = full.substr(dev.size() + 1);
    }

    if ((device && major == TtyAuxMajor && minor == 0) || name == "tty")
        return std::string("/dev/tty, this program's own terminal");
    if ((device && major == TtyAuxMajor && minor == 1) || name == "console")
        return std::string("the system console /dev/console");
    const dev_t controlling = controllingTerminal();
    if (device && controlling != 0 && status.st_rdev == controlling)
        return std::string("this program's controlling terminal");
    if (device && streamOn(status.st_rdev))
        return std::string("the terminal this program's output goes to");
    const std::optional<unsigned long> vt = virtualConsoleNumber(name);
    if ((device && major == TtyMajor && minor < VirtualConsoles) || (vt && *vt < VirtualConsoles))
        return std::string("a virtual console");
    for (const std::string &console : vst::kernelConsoles(root)) {
        struct stat node {};
        const bool sameNode = device && ::stat((dev + "/" + console).c_str(), &node) == 0 &&
                              S_ISCHR(node.st_mode) && node.st_rdev == status.st_rdev;
        if (name == console || sameNode)
            return "the kernel console " + console;
    }
    return std::nullopt;
}

} // namespace zdk
