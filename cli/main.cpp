// Entry point of vostrel.
#include "cli/vostrel.h"

int main(int argc, char **argv) {
    return vostrel::cli::runVostrel(argc, argv);
}
