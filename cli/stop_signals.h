// Waits of the command line that a termination signal ends (see
// link/termination_signals.h), so that no wait outlasts a Ctrl+C.
#pragma once

namespace vostrel::cli {

// Waits up to seconds; false when a termination signal ended the wait.
bool pauseUnlessStopped(double seconds);

// Whether a termination signal has come (it stays noted).
bool stopRequested();

} // namespace vostrel::cli
