// The type is checked on the open descriptor (fstat), not on the name before
// the open, so nothing can be swapped in between; the open itself is
// non-blocking, so a FIFO without a reader cannot hold it.
#include "link/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vst {

namespace {

OpenedFile failed(int errnum, std::string reason) {
    OpenedFile file;
    file.errnum = errnum;
    file.reason = std::move(reason);
    return file;
}

OpenedFile refused(mode_t mode) {
    OpenedFile file = failed(S_ISDIR(mode) ? EISDIR : EINVAL, notRegularReason(mode));
    file.wrongKind = true;
    return file;
}

// Why an open of path failed with errnum: a link that is not followed, or a
// target of the wrong kind, says so rather than what the open made of it
// (ELOOP, ENXIO for a FIFO without a reader).
OpenedFile openFailure(const std::string &path, int errnum, bool linksFollowed) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode) && !linksFollowed && errnum == ELOOP) {
            OpenedFile file = failed(ELOOP, "a symbolic link, which is not followed");
            file.wrongKind = true;
            return file;
        }
        if (!S_ISLNK(status.st_mode) && !S_ISREG(status.st_mode))
            return refused(status.st_mode);
    }
    return failed(errnum, std::strerror(errnum));
}

// The descriptor once it is known to be a regular file, blocking as usual.
OpenedFile checked(UniqueFd fd) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return failed(errno, std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return refused(status.st_mode);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    OpenedFile file;
    file.fd = std::move(fd);
    return file;
}

} // namespace

std::string notRegularReason(mode_t mode) {
    const char *kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISFIFO(mode) ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISLNK(mode)  ? "a symbolic link"
                                        : "of an unknown kind";
    return std::string("not a regular file (") + kind + ")";
}

OpenedFile openOwnFileForWriting(const std::string &path, WriteMode mode, mode_t permissions) {
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (mode == WriteMode::Append ? O_APPEND : 0);
    UniqueFd fd(::open(path.c_str(), flags, permissions));
    if (!fd.valid())
        return openFailure(path, errno, false);
    OpenedFile file = checked(std::move(fd));
    // Emptied only now: an open with O_TRUNC would have emptied whatever the
    // name was before its kind was known.
    if (file.ok() && mode == WriteMode::Replace && ::ftruncate(file.fd.get(), 0) != 0)
        return failed(errno, std::strerror(errno));
    return file;
}

namespace {

OpenedFile openForReading(const std::string &path, bool followLinks) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                         (followLinks ? 0 : O_NOFOLLOW)));
    if (!fd.valid())
        return openFailure(path, errno, followLinks);
    return checked(std::move(fd));
}

} // namespace

OpenedFile openFileForReading(const std::string &path) {
    return openForReading(path, true);
}

OpenedFile openOwnFileForReading(const std::string &path) {
    return openForReading(path, false);
}

std::optional<std::string> nonRegularTarget(const std::string &path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return std::nullopt;
    return notRegularReason(status.st_mode);
}

} // namespace vst
