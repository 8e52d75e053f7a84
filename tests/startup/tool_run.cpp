// Child-process plumbing for the start-up tests.
#include "tests/startup/tool_run.h"

#include "link/unique_fd.h"
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace startuptest {

namespace {

// Only a guard against a hung tool; a healthy run takes a few seconds at most.
constexpr auto RunGuard = std::chrono::seconds(120);
// Serves as both user and group id: run() gives the runtime folder to it and the child switches to
// it.
constexpr uid_t UnprivilegedId = 65534;

// The mode is set outright to 0755 rather than taken from the source, so a child running under
// another user id can still execute the copy. An earlier copy at the same path is replaced.
void copyExecutable(const std::string &from, const std::string &to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

} // namespace

std::string libraryPath(Library library) {
    switch (library) {
    case Library::Complete:
        return TEST_ZDK_COMPLETE;
    case Library::LackingLast:
        return TEST_ZDK_LACKING_LAST;
    case Library::OnlyRequired:
        return TEST_ZDK_ONLY_REQUIRED;
    case Library::None:
        break;
    }
    return {};
}

// A file that cannot be opened reads as an empty string, the same as an empty one; only exists
// tells the two apart. It is set from the open, before any reading.
std::string readFile(const std::string &path, bool *exists) {
    std::ifstream in(path, std::ios::binary);
    if (exists != nullptr)
        *exists = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// When the folder cannot be made, root_ stays empty and valid() is false. Check that first: the
// path getters would then give "/work" and the like, outside any sandbox.
ToolSandbox::ToolSandbox() {
    std::string pattern = (fs::temp_directory_path() / "vst-startup.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    root_ = pattern;
    fs::create_directories(binDir());
    fs::create_directories(workDir());
    // mkdtemp makes the root 0700, which would shut out an unprivileged child, so the root is
    // opened for passage below while the runtime folder stays private to its owner.
    fs::create_directories(root_ + "/runtime");
    ::chmod(root_.c_str(), 0755);
    ::chmod((root_ + "/runtime").c_str(), 0700);
    copyExecutable(VOSTRELTOOL_PATH, binDir() + "/vostreltool");
}

ToolSandbox::~ToolSandbox() {
    if (root_.empty())
        return;
    // File system errors are dropped here, since an exception leaving a destructor would end the
    // whole test program.
    std::error_code ignored;
    // A test may have taken permissions away; give them back so removal works.
    // Links are left alone: chmod would follow them out of the sandbox.
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_symlink(ignored))
            continue;
        ::chmod(it->path().c_str(), it->is_directory(ignored) ? 0700 : 0600);
    }
    fs::remove_all(root_, ignored);
}

// The copy has one fixed name, so a second variant placed in the same directory replaces the
// first. None removes nothing placed earlier.
void ToolSandbox::placeLibrary(Library library, const std::string &directory) {
    if (library == Library::None)
        return;
    fs::create_directories(directory);
    copyExecutable(libraryPath(library), directory + "/libZdk95eg.so");
}

void ToolSandbox::writeWorkFile(const std::string &name, const std::string &content) {
    std::ofstream out(workDir() + "/" + name, std::ios::binary | std::ios::trunc);
    out << content;
}

bool ToolSandbox::readWorkFile(const std::string &name, std::string &content) const {
    bool exists = false;
    content = readFile(workDir() + "/" + name, &exists);
    return exists;
}

// Sorted because directory iteration has no defined order. Subfolders are listed by name but not
// entered.
std::vector<std::string> ToolSandbox::workFiles() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(workDir()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ToolSandbox::calls() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(callLogPath()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Blocks until the child has ended or been killed. Nothing here empties the call log, so a run
// with endSignal needs a log that does not yet hold a signalAfter line; otherwise the signal goes
// out on the first poll that finds the child running.
RunResult ToolSandbox::run(const RunOptions &options) {
    RunResult result;
    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin",
        "HOME=" + root_,
        "XDG_RUNTIME_DIR=" + root_ + "/runtime",
        "ZDKTEST_CALL_LOG=" + callLogPath(),
    };
    // Sanitizer settings of a sanitized build pass through, and so do the test
    // program's closed session bus and the test run's mark (scripts/test finds
    // what a run left behind by it); nothing else does.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS",
                             "DBUS_SESSION_BUS_ADDRESS", "VST_TEST_RUN"})
        if (const char *value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    // A run ended by signal shows a window; Qt's offscreen platform lets it do so without a
    // display.
    if (options.endSignal != 0)
        environment.push_back("QT_QPA_PLATFORM=offscreen");
    for (const auto &[name, value] : options.environment)
        environment.push_back(name + "=" + value);
    const std::string program =
        options.program.empty() ? binDir() + "/vostreltool" : root_ + "/" + options.program;
    const std::string errorPath = root_ + "/stderr.txt";
    const std::string outputPath = root_ + "/stdout.txt";
    const std::string work = workDir();
    if (options.unprivileged) {
        ::chmod(work.c_str(), 0777);
        ::chown((root_ + "/runtime").c_str(), UnprivilegedId, UnprivilegedId);
        // The root is not writable for the other user, so the log must exist before the child
        // starts. The umask may cut the mode given to open (0666 under 022 becomes 0644), hence
        // the fchmod.
        const int callLog = ::open(callLogPath().c_str(), O_WRONLY | O_CREAT, 0666);
        if (callLog >= 0) {
            ::fchmod(callLog, 0666);
            ::close(callLog);
        }
    }

    // Files rather than pipes: nothing has to drain them while the loop below polls, and a
    // talkative child cannot block on a full pipe. Each run truncates them.
    const vst::UniqueFd errorFd(
        ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    const vst::UniqueFd outputFd(
        ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    const vst::UniqueFd nullFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    vsttest::ChildOptions launch;
    launch.argv = {program};
    launch.argv.insert(launch.argv.end(), options.arguments.begin(), options.arguments.end());
    launch.environment = environment;
    launch.workingDirectory = work;
    launch.stdinFd = nullFd.get();
    launch.stdoutFd = outputFd.get();
    launch.stderrFd = errorFd.get();
    // Only root can switch ids; any other caller is already bound by file permissions and runs the
    // child as itself.
    if (options.unprivileged && ::geteuid() == 0)
        launch.inChild = [] {
            // setuid comes last: once root is given up, the two group calls would be refused.
            return ::setgroups(0, nullptr) == 0 && ::setgid(UnprivilegedId) == 0 &&
                   ::setuid(UnprivilegedId) == 0;
        };
    const pid_t child = vsttest::startChild(launch);
    if (child < 0)
        return result;

    const auto deadline = std::chrono::steady_clock::now() + RunGuard;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        // The blocking waitpid after the kill reaps the child and fills in status, which is
        // decoded below as for any other end.
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        // Sent at most once; the loop then goes on waiting, still under the deadline. rfind at
        // position 0 is a prefix test, so "WInitServiceMode 7" matches the default. A line caught
        // half written is simply read again on the next poll.
        if (options.endSignal != 0 && !result.signalSent) {
            // By default, the worker's first attempt: the loop runs and the
            // worker is busy.
            for (const std::string &line : calls())
                if (line.rfind(options.signalAfter, 0) == 0) {
                    ::kill(child, options.endSignal);
                    result.signalSent = true;
                    break;
                }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.exited = WIFEXITED(status);
    // Real exit codes lie within 0 to 255, so -1 cannot be mistaken for one. A child that handles
    // the signal and exits by itself still counts as exited.
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.standardError = readFile(errorPath);
    result.standardOutput = readFile(outputPath);
    return result;
}

} // namespace startuptest
