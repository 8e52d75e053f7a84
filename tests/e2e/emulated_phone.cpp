// The emulator as a child process, and the small file helpers the tests share.
#include "emulated_phone.h"

#include "emulator/pty_port.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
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
    std::vector<std::string> args{VST_EMULATOR_PATH, "--link", link_, "--store", store_};
    args.insert(args.end(), options.begin(), options.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        // The phone's own account of plugs and faults, for a failed test's report.
        const int log = ::open((folder + "/emulator.log").c_str(),
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log >= 0)
            ::dup2(log, STDERR_FILENO);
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
    // The crash leaves the link dangling, but never at the number the dying
    // terminal frees: the next terminal opened (another test's phone) gets it.
    std::error_code unread;
    const std::filesystem::path target = std::filesystem::read_symlink(link_, unread);
    if (!unread)
        emu::retireLinkTo(link_, target.string());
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

namespace {

std::string lastLines(const std::string &text, std::size_t count) {
    std::size_t at = text.size();
    for (std::size_t seen = 0; at > 0 && seen <= count; --at)
        if (text[at - 1] == '\n')
            ++seen;
    return at == 0 ? text : text.substr(at + 1);
}

} // namespace

void TempFolder::reportFailure() const {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." +
                                                   test->name()
                                             : std::string("test");
    std::fprintf(stderr, "--- what the failed test left in %s ---\n", path_.c_str());
    for (const char *file : {"output.log", "emulator.log", "trace.log"}) {
        const std::string text = readWholeFile(this->file(file));
        if (!text.empty())
            std::fprintf(stderr, "--- %s (last lines) ---\n%s", file, lastLines(text, 60).c_str());
    }
    // A load run keeps the whole folder of every failure for a closer look.
    if (const char *keep = std::getenv("VST_KEEP_FAILED"); keep != nullptr && *keep != '\0') {
        std::string safe = name;
        for (char &c : safe)
            if (c == '/')
                c = '_';
        const std::filesystem::path copy =
            std::filesystem::path(keep) / (safe + "-" + std::to_string(::getpid()));
        std::error_code error;
        std::filesystem::create_directories(copy, error);
        std::filesystem::copy(path_, copy, std::filesystem::copy_options::recursive, error);
        std::fprintf(stderr, "--- kept in %s%s ---\n", copy.c_str(),
                     error ? (": " + error.message()).c_str() : "");
    }
    std::fprintf(stderr, "--- end ---\n");
}

TempFolder::~TempFolder() {
    if (path_.empty())
        return;
    if (::testing::Test::HasFailure())
        reportFailure();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
