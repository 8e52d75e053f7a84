// Whole writes to standard output.
#include "cli/standard_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vostrel::cli {

namespace {

// Where the next write lands in a regular file: its end when appending
// (">>"), else the offset; -1 when fd is no regular file.
off_t writeOffset(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) != 0 ? status.st_size : ::lseek(fd, 0, SEEK_CUR);
}

// Takes back the part of a write that a regular file took, when the file
// still ends with it; anything else is left as it is.
void takeBack(int fd, off_t start, std::size_t written) {
    struct stat status {};
    if (start < 0 || written == 0 || ::fstat(fd, &status) != 0 ||
        status.st_size != start + static_cast<off_t>(written))
        return;
    if (::ftruncate(fd, start) == 0)
        ::lseek(fd, start, SEEK_SET);
}

} // namespace

std::optional<std::string> writeWhole(int fd, std::string_view text) {
    const off_t start = writeOffset(fd);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int why = n < 0 ? errno : EIO;
            takeBack(fd, start, done);
            return std::string(std::strerror(why));
        }
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

} // namespace vostrel::cli
