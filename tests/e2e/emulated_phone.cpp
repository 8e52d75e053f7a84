// The emulator as a child process, and the small file helpers the tests share.
#include "emulated_phone.h"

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
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vostrel::e2e {

namespace {

// Reads the first line the child prints, giving up after the deadline.
std::string readFirstLine(int fd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

bool waitForExit(pid_t pid, std::chrono::milliseconds limit, int &status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        ::usleep(10'000);
    }
    return false;
}

} // namespace

EmulatedPhone::EmulatedPhone(const std::string &folder, const std::vector<std::string> &options)
    : link_(folder + "/tty1"), store_(folder + "/phone-store") {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    std::vector<std::string> args{VST_EMULATOR_PATH, "--link", link_, "--store", store_, "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The test process may hold signals for its own loop; the emulator must see them.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // A test killed by its timeout must not leave its phone running.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
        error_ = std::strerror(errno);
        ::close(out[0]);
        return;
    }
    const std::string served = readFirstLine(out[0], std::chrono::seconds(20));
    ::close(out[0]);
    if (served.empty()) {
        error_ = "the emulator printed no path";
        stop();
    }
}

EmulatedPhone::~EmulatedPhone() {
    stop();
}

void EmulatedPhone::togglePlug() {
    if (pid_ > 0)
        ::kill(pid_, SIGUSR1);
}

bool EmulatedPhone::hasEnded() {
    if (pid_ <= 0)
        return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    pid_ = -1;
    return true;
}

void EmulatedPhone::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    endSignal_ = SIGKILL;
    pid_ = -1;
}

int EmulatedPhone::stop() {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!waitForExit(pid_, std::chrono::seconds(20), status)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vst-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

TempFolder::~TempFolder() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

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
