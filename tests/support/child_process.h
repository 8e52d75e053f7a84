// Child processes of tests: the tool, the emulator. Every child gets all
// signals unblocked (a test may hold some for its own loop) and SIGTERM when
// the test process dies, so a test killed by its timeout leaves nothing behind.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vsttest {

struct ChildOptions {
    std::vector<std::string> argv; // argv[0] is the program's path
    // The whole environment ("NAME=value"); none: this process's own.
    std::optional<std::vector<std::string>> environment;
    // Set on top of the environment above.
    std::vector<std::pair<std::string, std::string>> set;
    std::string workingDirectory; // empty: this process's
    // Descriptors that become the child's standard ones; -1 keeps the parent's.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // Runs in the child right before exec (to drop privileges, say); a false
    // result ends the child with status 125.
    std::function<bool()> inChild;
};

// Forks and execs; -1 when the fork fails. A child that cannot change to its
// folder ends with 126, one that cannot exec with 127.
pid_t startChild(const ChildOptions &options);

// Waits for the child's end within limit: its wait status, or none (it still
// runs) when the limit passes.
std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds limit);

// Ends a child that may still run (SIGKILL) and reaps it; pid becomes -1.
// Nothing when pid is -1 already.
void killChild(pid_t &pid);

// Opens path for appending, creating it; -1 on failure.
int openForAppend(const std::string &path);

} // namespace vsttest
