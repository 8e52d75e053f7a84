// fork/exec, a pipe for stdout and a bounded wait for the end.
#include "emulator_process.h"

#include "link/unique_fd.h"
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace emutest {
using SteadyClock = std::chrono::steady_clock;

// Runs the emulator binary as a child process and collects what it prints. start() gives the child
// the pipe's write end and keeps the read end and the pid; readLine() gathers bytes from that pipe
// in pending_ and cuts lines from it; signal() and wait() act on the pid, which wait() resets to
// -1 once the child is reaped. readLine() turns its timeout into one fixed deadline, and the time
// left is rounded up, so 0.4 ms still polls for 1 ms instead of spinning on 0.
int remainingMs(SteadyClock::time_point deadline) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero())
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

std::string emulatorPath() {
    return ZDK_PHONE_EMULATOR;
}

// A file that cannot be opened yields an empty string, so callers can poll for a log before it
// exists.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

EmulatorProcess::~EmulatorProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (stdout_ >= 0)
        ::close(stdout_);
}

bool EmulatorProcess::start(const std::vector<std::string> &args, const std::string &logPath) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    vsttest::ChildOptions child;
    child.argv = {emulatorPath()};
    child.argv.insert(child.argv.end(), args.begin(), args.end());
    child.stdoutFd = out[1];
    const vst::UniqueFd log(
        ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    child.stderrFd = log.get();
    // The parent's copy of the write end is closed straight after this; while it stayed open,
    // readLine() would never see the end of the stream.
    const pid_t pid = vsttest::startChild(child);
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return false;
    }
    pid_ = pid;
    stdout_ = out[0];
    return true;
}

std::optional<std::string> EmulatorProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd fd{stdout_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[256];
        const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
        // At the end of the stream, text without a final line feed stays in pending_ and is not
        // returned.
        if (n <= 0)
            return std::nullopt;
        pending_.append(buffer, std::size_t(n));
    }
}

bool EmulatorProcess::signal(int signo) const {
    return pid_ > 0 && ::kill(pid_, signo) == 0;
}

std::optional<int> EmulatorProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return std::nullopt;
    const std::optional<int> status = vsttest::waitForChild(pid_, timeout);
    if (!status)
        return std::nullopt;
    pid_ = -1;
    // Exit code 2 gives 2, death by SIGKILL gives -9.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -WTERMSIG(*status);
}

} // namespace emutest
