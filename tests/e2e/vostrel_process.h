// vostrel as a child process of a test: its arguments, environment, standard
// input, and a signal sent after a while; what it printed and its exit code.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vostrel::e2e {

struct VostrelCall {
    std::string program;                // the vostrel executable
    std::vector<std::string> arguments; // without the program
    std::string folder;                 // its working folder; out.txt and err.txt go there
    std::vector<std::pair<std::string, std::string>> environment; // set on top of the test's
    std::string input; // standard input; empty: /dev/null
    int signal = 0;    // sent once signalAfter has passed
    std::chrono::milliseconds signalAfter{0};
    std::string stdinFrom;         // a file for standard input instead of input
    std::string stdoutTo;          // a file for standard output instead of out.txt
    std::function<bool()> inChild; // run in the child before the program
};

struct VostrelResult {
    int exitCode = -1; // -1: did not end, or ended by a signal
    std::string out;
    std::string err;
    double seconds = 0;
};

// Runs it to its end (killed after a minute, a hang guard only).
VostrelResult runVostrel(const VostrelCall &call);

} // namespace vostrel::e2e
