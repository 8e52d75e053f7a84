// Another program that holds a file open and does nothing else, as a serial
// program left running on a port does: sleep, with the file as its standard
// input.
#pragma once

#include "tests/support/child_process.h"

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vsttest {

// Starts it on descriptor fd (the caller may close its own afterwards) and
// waits until it has exec'd, so that /proc names it "sleep"; -1 when it
// cannot start. End it with kill and waitForChild.
inline pid_t startHoldingChild(int fd) {
    ChildOptions options;
    options.argv = {"/bin/sleep", "300"};
    options.stdinFd = fd;
    const pid_t child = startChild(options);
    if (child <= 0)
        return -1;
    const std::string comm = "/proc/" + std::to_string(child) + "/comm";
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::ifstream in(comm);
        std::string name;
        std::getline(in, name);
        if (name == "sleep" || std::chrono::steady_clock::now() >= guard)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return child;
}

} // namespace vsttest
