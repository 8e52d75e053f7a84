// The lock is created with O_EXCL, so two programs racing for a port cannot
// both believe they hold it.
#include "zdk/lock_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zdk {

LockFile::Outcome LockFile::acquire(const std::string &directory, const std::string &devicePath) {
    release();
    holder_ = 0;
    foreign_.clear();
    note_.clear();
    path_ = directory + "/" + lockFileName(devicePath);
    // A few rounds: a stale lock removed, or a lock that went away while it
    // was being read, is followed by another try.
    for (int round = 0; round < 3; ++round) {
        const int fd =
            ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const std::string content = formatLockContent(::getpid());
            const bool written =
                ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
            const int err = errno;
            ::close(fd);
            if (!written) {
                ::unlink(path_.c_str());
                note_ = "cannot write the lock file " + path_ + ": " + std::strerror(err);
                return Outcome::NotUsed;
            }
            held_ = true;
            return Outcome::Held;
        }
        if (errno != EEXIST) {
            note_ = "no lock file can be made in " + directory + ": " + std::strerror(errno);
            return Outcome::NotUsed;
        }
        const vst::LockFileState state = vst::inspectLockFile(path_);
        switch (state.kind) {
        case vst::LockFileState::Kind::Held:
            holder_ = state.pid;
            return Outcome::Busy;
        case vst::LockFileState::Kind::Foreign:
            foreign_ = state.reason;
            return Outcome::Busy;
        case vst::LockFileState::Kind::Stale:
            if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
                note_ = "cannot remove the stale lock file " + path_ + ": " + std::strerror(errno);
                return Outcome::NotUsed;
            }
            break;
        case vst::LockFileState::Kind::Absent:
            break;
        }
    }
    note_ = "the lock file " + path_ + " kept coming back";
    return Outcome::NotUsed;
}

void LockFile::release() {
    if (!held_)
        return;
    // Remove only our own lock, not one a later owner put there.
    const vst::LockFileState state = vst::inspectLockFile(path_);
    if (state.kind == vst::LockFileState::Kind::Held && state.pid == ::getpid())
        ::unlink(path_.c_str());
    held_ = false;
}

} // namespace zdk
