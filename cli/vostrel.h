// vostrel: the phone from the command line. One process a port; exit codes
// and output a script can use.
#pragma once

namespace vostrel::cli {

// The whole program; the result is the process's exit code.
int runVostrel(int argc, char **argv);

} // namespace vostrel::cli
