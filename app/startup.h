// The tool's life from start to end: settings, log, library, port, window,
// and the shutdown that releases them in order.
#pragma once

namespace vostrel {

// The file name of the service library.
inline constexpr const char *ServiceLibraryFileName = "libZdk95eg.so";

// Runs the whole program; the result is the process's exit code.
int runVostrelTool(int argc, char **argv);

// Catches SIGINT, SIGTERM and SIGHUP from now on; the message loop then ends as
// the close box ends it, also for a signal that came before the loop. No
// signal is blocked, so the processes the tool starts can be stopped. Call
// first in main.
void catchTerminationSignals();

} // namespace vostrel
