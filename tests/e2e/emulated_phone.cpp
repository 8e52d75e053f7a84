// The emulator as a child process, and the small file helpers the tests share.
#include "emulated_phone.h"

#include "emulator/pty_port.h"
#include "link/unique_fd.h"
#include "tests/support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace vostrel::e2e {

namespace {

// Reads the first line the child prints, giving up after the deadline.
std::string readFirstLine(int fd, std::chrono::milliseconds limit) {
    // The deadline is fixed once, so interrupted polls and lines that arrive in pieces all draw on
    // the same limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait forever, so a spent deadline has to return here.
        if (left.count() <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char c;
        // Taking one byte at a time leaves anything after the newline in the pipe. End of file
        // before a newline gives an empty string, and the partial line is dropped.
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

EmulatedPhone::EmulatedPhone(const std::string &folder, const std::vector<std::string> &options)
    : link_(folder + "/tty1"), store_(folder + "/phone-store") {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    vsttest::ChildOptions child;
    child.argv = {VST_EMULATOR_PATH, "--link", link_, "--store", store_};
    child.argv.insert(child.argv.end(), options.begin(), options.end());
    child.stdoutFd = out[1];
    // The phone's own account of plugs and faults, for a failed test's report.
    const vst::UniqueFd log(vsttest::openForAppend(folder + "/emulator.log"));
    child.stderrFd = log.get();
    pid_ = vsttest::startChild(child);
    ::close(out[1]);
    if (pid_ < 0) {
        error_ = std::strerror(errno);
        ::close(out[0]);
        return;
    }
    // The parent's copy of the write end must be closed by now. Otherwise an emulator that exits
    // early would never show as end of file, and this would wait out the full 20 seconds.
    terminal_ = readFirstLine(out[0], std::chrono::seconds(20));
    ::close(out[0]);
    if (terminal_.empty()) {
        error_ = "the emulator printed no path";
        stop();
    }
}

EmulatedPhone::~EmulatedPhone() {
    stop();
}

void EmulatedPhone::togglePlug() {
    // After the child is reaped pid_ is -1, and kill(-1, ...) would signal every process the
    // caller may signal.
    if (pid_ > 0)
        ::kill(pid_, SIGUSR1);
}

bool EmulatedPhone::hasEnded() {
    if (pid_ <= 0)
        return true;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs. Once it returns the pid the child
    // is reaped, so pid_ is cleared and no later call can signal a reused number.
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    pid_ = -1;
    return true;
}

void EmulatedPhone::kill() {
    if (pid_ <= 0)
        return;
    // The crash leaves the link dangling, but never at the number the dying
    // terminal frees: the next terminal opened (another test's phone) gets it.
    std::error_code unread;
    // This has to come before SIGKILL, while the emulator still holds its terminal and the number
    // cannot be handed out again.
    const std::filesystem::path target = std::filesystem::read_symlink(link_, unread);
    if (!unread)
        emu::retireLinkTo(link_, target.string());
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    endSignal_ = SIGKILL;
    pid_ = -1;
}

// Returns the exit code, or -1 if no child is left to stop, it outlasts 20 seconds, or a signal
// ended it.
int EmulatedPhone::stop() {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    const std::optional<int> status = vsttest::waitForChild(pid_, std::chrono::seconds(20));
    if (!status) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeWholeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace vostrel::e2e
