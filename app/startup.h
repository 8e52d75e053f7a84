// The tool's life from start to end: settings, log, library, port, window,
// and the shutdown that releases them in order.
#pragma once

#include "link/zdk_link.h"

namespace vostrel {

// Runs the whole program; the result is the process's exit code. SIGINT,
// SIGTERM and SIGHUP end it as the close box does once
// catchTerminationSignals() has run.
int runVostrelTool(int argc, char **argv);

} // namespace vostrel
