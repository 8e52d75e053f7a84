// Entry point of vostreltool; the command line is ignored.
#include "app/startup.h"
#include "link/termination_signals.h"

int main(int argc, char **argv) {
    vostrel::catchTerminationSignals();
    return vostrel::runVostrelTool(argc, argv);
}
