// A call that might block for ever (an open of a FIFO, say) made in a forked
// child, so that a fault shows as a failed test instead of a hung one. The
// child is ended after a generous limit; only a hang ever reaches it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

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
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 || std::chrono::steady_clock::now() >= end) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

} // namespace vsttest
