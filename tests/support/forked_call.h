// A call that might block for ever (an open of a FIFO, say) made in a forked
// child, so that a fault shows as a failed test instead of a hung one. The
// child is ended after a generous limit; only a hang ever reaches it.
#pragma once

#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>

namespace vsttest {

// What call returned in the child (0 to 255), or none when it did not end
// within limit (it is then killed) or ended by a signal.
template <typename Call>
std::optional<int> callInChild(Call call, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0)
        ::_exit(call() & 0xFF);
    const std::optional<int> status = waitForChild(child, limit);
    if (!status) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return std::nullopt;
    }
    if (!WIFEXITED(*status))
        return std::nullopt;
    return WEXITSTATUS(*status);
}

} // namespace vsttest
