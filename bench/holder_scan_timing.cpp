// Times the look for other holders of a port that the stand-in library makes
// before every open: deviceHolders() on one pseudo-terminal, descriptors
// only, on this machine's /proc. A child holds the terminal open all along,
// and every call must name it, so a faster scan that misses holders cannot
// pass. Prints the median and the fastest call in milliseconds, then what
// the scan walked through:
//     median fastest processes processes-without-descriptors descriptors
// With --scan-only the census is left out (for strace -c and perf stat of
// the calls alone) and only the two times are printed.
//
//     vst-holder-scan-timing [CALLS [--scan-only]]
#include "link/device_holders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "vst-holder-scan-timing: %s\n", what.c_str());
    std::exit(1);
}

struct Census {
    int processes = 0;
    int withoutDescriptors = 0;
    int descriptors = 0;
};

int countEntries(const std::string &folder) {
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count;
}

// What the machine's /proc holds: the figures the time depends on.
Census census() {
    Census c;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        fail("cannot read /proc");
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fds = countEntries(std::string("/proc/") + entry->d_name + "/fd");
        if (fds < 0)
            continue;
        ++c.processes;
        c.descriptors += fds;
        if (fds == 0)
            ++c.withoutDescriptors;
    }
    ::closedir(proc);
    return c;
}

} // namespace

int main(int argc, char **argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 501;
    if (calls < 1)
        fail("CALLS must be a positive number");
    const bool scanOnly = argc > 2 && std::string(argv[2]) == "--scan-only";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
    const std::string slave = ::ptsname(master);

    int ready[2];
    if (::pipe(ready) != 0)
        fail("no pipe");
    const pid_t child = ::fork();
    if (child < 0)
        fail("cannot fork");
    if (child == 0) {
        // A rival, not the far end: the master stays with the parent.
        ::close(master);
        ::close(ready[0]);
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        const char ok = fd >= 0 ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 'n';
    if (::read(ready[0], &ok, 1) != 1 || ok != 'y') {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        fail("the child could not open " + slave);
    }

    std::vector<double> ms;
    std::string missed;
    for (int i = 0; i < calls && missed.empty(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<vst::DeviceHolder> holders =
            vst::deviceHolders("/", slave, vst::HolderScan::DescriptorsOnly);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (holders.size() != 1 || holders[0].pid != child || !holders[0].hasOpen)
            missed = "call " + std::to_string(i + 1) + " did not find the child on " + slave;
    }
    const Census c = scanOnly ? Census{} : census();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!missed.empty())
        fail(missed);

    std::sort(ms.begin(), ms.end());
    if (scanOnly)
        std::printf("%.3f %.3f\n", ms[ms.size() / 2], ms.front());
    else
        std::printf("%.3f %.3f %d %d %d\n", ms[ms.size() / 2], ms.front(), c.processes,
                    c.withoutDescriptors, c.descriptors);
    return 0;
}
