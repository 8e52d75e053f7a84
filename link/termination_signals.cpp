// The signal handler writes to an eventfd and does nothing else.
#include "link/termination_signals.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>

namespace vostrel {

namespace {
int Notice = -1;
volatile sig_atomic_t LastSignal = 0;

void noteTerminationSignal(int signal) {
    const int saved = errno;
    LastSignal = signal;
    const uint64_t one = 1;
    if (::write(Notice, &one, sizeof one) < 0) {
        // Already noted: the counter is full, or will be read anyway.
    }
    errno = saved;
}
} // namespace

void catchTerminationSignals() {
    if (Notice >= 0)
        return;
    Notice = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (Notice < 0)
        return;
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

int lastTerminationSignal() {
    return LastSignal;
}

} // namespace vostrel
