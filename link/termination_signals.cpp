// The signal handler writes to two eventfds and does nothing else.
#include "link/termination_signals.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>

namespace vostrel {

namespace {
int Notice = -1;
int Watch = -1;
// Read by other threads than the one the handler runs on.
std::atomic<int> LastSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void noteTerminationSignal(int signal) {
    const int saved = errno;
    LastSignal.store(signal);
    const uint64_t one = 1;
    for (const int fd : {Notice, Watch})
        if (::write(fd, &one, sizeof one) < 0) {
            // Already noted: the counter is full, or will be read anyway.
        }
    errno = saved;
}
} // namespace

void catchTerminationSignals() {
    if (Notice >= 0)
        return;
    const int notice = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int watch = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (notice < 0 || watch < 0) {
        for (const int fd : {notice, watch})
            if (fd >= 0)
                ::close(fd);
        return;
    }
    Notice = notice;
    Watch = watch;
    struct sigaction action {};
    action.sa_handler = noteTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

int terminationDescriptor() {
    return Notice;
}

bool takeTerminationNotes() {
    uint64_t count = 0;
    bool noted = false;
    while (Notice >= 0 && ::read(Notice, &count, sizeof count) == sizeof count)
        noted = true;
    return noted;
}

int terminationWatchDescriptor() {
    return Watch;
}

int lastTerminationSignal() {
    return LastSignal.load();
}

} // namespace vostrel
