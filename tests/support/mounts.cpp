// Mounts for tests, and the program's own mount namespace.
#include "tests/support/mounts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vsttest {

// Gives tests temporary mounts, which need root, and a way to fill one. The private namespace
// comes first, then a factory mounts over a folder and returns an owner whose destructor unmounts
// it; on failure it returns none and puts the reason in why.
bool canMount() {
    return ::geteuid() == 0;
}

void enterPrivateMountNamespace() {
    // A new namespace copies shared propagation, so without the private remount its mounts could
    // still spread.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

std::optional<Mounted> Mounted::tmpfs(const std::string &folder, long size, std::string &why) {
    const std::string options = "size=" + std::to_string(size) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return Mounted(folder);
}

std::optional<Mounted> Mounted::readOnly(const std::string &folder, std::string &why) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = "cannot bind " + folder + " over itself: " + std::strerror(errno);
        return std::nullopt;
    }
    // Owned from here on, so a failed remount below also undoes the bind.
    Mounted mounted(folder);
    // A bind ignores the read-only flag at first; it takes a second call.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        why = "cannot make the bind of " + folder + " read-only: " + std::strerror(errno);
        return std::nullopt;
    }
    return mounted;
}

Mounted::~Mounted() {
    // A moved-from object has an empty folder and unmounts nothing.
    if (!folder_.empty())
        ::umount2(folder_.c_str(), MNT_DETACH);
}

void fillFileSystem(const std::string &folder) {
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    // Single bytes use up what is too small for a 4096-byte chunk.
    while (::write(fd, chunk.data(), 1) > 0) {
    }
    ::close(fd);
}

} // namespace vsttest
