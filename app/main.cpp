// Entry point of vostreltool.
#include "app/startup.h"
#include "link/standard_descriptors.h"
#include "link/termination_signals.h"

// Makes two set-up calls, then runs the tool, whose result is the exit code.
int main(int argc, char **argv) {
    vst::guardStandardDescriptors();
    vostrel::catchTerminationSignals();
    return vostrel::runVostrelTool(argc, argv);
}
