// The tool's life from start to end: settings, log, library, port, window,
// and the shutdown that releases them in order.
#pragma once

namespace vostrel {

// The file name of the service library.
inline constexpr const char *ServiceLibraryFileName = "libZdk95eg.so";

// Runs the whole program; the result is the process's exit code.
int runVostrelTool(int argc, char **argv);

// Holds SIGINT, SIGTERM and SIGHUP from now on; they are taken from a signalfd by the
// message loop, which then ends as the close box ends it. Call before any
// thread starts, so that every thread inherits the mask.
void holdTerminationSignals();

} // namespace vostrel
