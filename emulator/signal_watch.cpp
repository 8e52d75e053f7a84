// signalfd set-up and reading.
#include "emulator/signal_watch.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace emu {
namespace {

// Blocks four signals and turns them into data read from a descriptor. open() gives the same set
// to the signal mask and to signalfd, and take() then drains the descriptor into one event and a
// toggle count.
sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    return set;
}

} // namespace

bool SignalWatch::open(std::string &error) {
    const sigset_t set = watchedSignals();
    // Blocking comes first: a signal left unblocked would take its default action instead of
    // waiting for the descriptor.
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        error = std::string("sigprocmask: ") + std::strerror(errno);
        return false;
    }
    fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_) {
        error = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }
    return true;
}

SignalEvent SignalWatch::take(int &toggles) {
    SignalEvent event = SignalEvent::None;
    toggles = 0;
    signalfd_siginfo info;
    while (::read(fd_.get(), &info, sizeof info) == ssize_t(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
            ++toggles;
            // Only None is replaced, so a toggle read after a stop is counted but leaves Stop in
            // place.
            if (event == SignalEvent::None)
                event = SignalEvent::TogglePlug;
        } else {
            event = SignalEvent::Stop;
        }
    }
    return event;
}

} // namespace emu
