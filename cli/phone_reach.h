// Reaching the phone from the command line: the connect sequence on a thread
// of its own, given up at a deadline or on a signal, with the library call
// under way cut short, so that no wait outlasts about a second.
#pragma once

#include "phone/phone_session.h"

#include <functional>

namespace vostrel::cli {

enum class Reach { Identified, TimedOut, Interrupted };

struct ReachProgress {
    double elapsedSeconds = 0;
    int attempts = 0;
};

// Runs the connect sequence until the phone is identified, timeoutSeconds
// pass, or a termination signal comes (see link/termination_signals.h).
// progress, when set, is called about five times a second while it waits.
Reach reachPhone(PhoneSession &session, double timeoutSeconds,
                 const std::function<void(const ReachProgress &)> &progress = {});

// Waits up to seconds; false when a termination signal ended the wait.
bool pauseUnlessStopped(double seconds);

// Whether a termination signal has come (it stays noted).
bool stopRequested();

} // namespace vostrel::cli
