// /dev/null in the place of a closed standard descriptor.
#include "link/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace vst {

ClosedStandardDescriptors guardStandardDescriptors() {
    ClosedStandardDescriptors closed;
    bool *const flags[] = {&closed.input, &closed.output, &closed.error};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        *flags[fd] = true;
        // The lowest free number is this one, the lower ones being open.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return closed;
}

} // namespace vst
