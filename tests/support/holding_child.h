// Another program that holds a file open and does nothing else, as a serial
// program left running on a port does: sleep, with the file as its standard
// input. And a forked child that takes hold of files as the test says (opens
// them, locks them) and then waits to be killed.
#pragma once

#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A forked child that runs hold (its descriptors opened and locks taken
// there), tells whether hold succeeded, and then waits to be killed. Ends it
// when it goes.
class HoldingFork {
  public:
    template <typename Hold> explicit HoldingFork(Hold hold) {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            const char ok = hold() ? 'y' : 'n';
            [[maybe_unused]] const ssize_t n = ::write(ends[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ends[1]);
        char ok = 0;
        held_ = pid_ > 0 && ::read(ends[0], &ok, 1) == 1 && ok == 'y';
        ::close(ends[0]);
    }
    ~HoldingFork() { end(); }
    HoldingFork(const HoldingFork &) = delete;
    HoldingFork &operator=(const HoldingFork &) = delete;

    // Whether the child took hold as told.
    bool held() const { return held_; }
    pid_t pid() const { return pid_; }
    void end() { killChild(pid_); }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

} // namespace vsttest
