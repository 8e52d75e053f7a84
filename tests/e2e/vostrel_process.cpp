// vostrel run to its end, its output gathered in files of the test's folder.
#include "vostrel_process.h"

#include "emulated_phone.h"
#include "link/unique_fd.h"
#include "tests/support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vostrel::e2e {

// Runs one child process with its three standard streams tied to files, waits for it under a hang
// guard, and turns its ending into an exit code, a duration and the text it printed. The
// descriptors are passed on by number, so the UniqueFd objects must stay alive until the child has
// started. If the start fails, the result keeps its defaults: exit code -1 and empty texts.
VostrelResult runVostrel(const VostrelCall &call) {
    const std::string outPath = call.folder + "/out.txt", errPath = call.folder + "/err.txt";
    // Output left by an earlier call in the same folder must not be read back as this call's.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    const vst::UniqueFd out(vsttest::openForAppend(outPath));
    const vst::UniqueFd err(vsttest::openForAppend(errPath));
    std::string inPath = call.stdinFrom.empty() ? "/dev/null" : call.stdinFrom;
    // When both input and stdinFrom are set, input wins, because in.bin replaces the path.
    if (!call.input.empty()) {
        inPath = call.folder + "/in.bin";
        writeWholeFile(inPath, call.input);
    }
    const vst::UniqueFd in(::open(inPath.c_str(), O_RDONLY | O_CLOEXEC));
    const vst::UniqueFd outElsewhere(
        call.stdoutTo.empty()
            ? -1
            : ::open(call.stdoutTo.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    vsttest::ChildOptions options;
    options.argv = {call.program};
    options.argv.insert(options.argv.end(), call.arguments.begin(), call.arguments.end());
    options.set = call.environment;
    options.workingDirectory = call.folder;
    options.stdinFd = in.get();
    options.stdoutFd = call.stdoutTo.empty() ? out.get() : outElsewhere.get();
    options.stderrFd = err.get();
    options.inChild = call.inChild;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = vsttest::startChild(options);
    VostrelResult result;
    if (pid <= 0)
        return result;
    if (call.signal != 0) {
        std::this_thread::sleep_for(call.signalAfter);
        ::kill(pid, call.signal);
    }
    const std::optional<int> status = vsttest::waitForChild(pid, std::chrono::seconds(60));
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!status) {
        ::kill(pid, SIGKILL);
        // This second wait collects the killed child; status stays empty, so the exit code remains
        // -1.
        vsttest::waitForChild(pid, std::chrono::seconds(10));
    } else if (WIFEXITED(*status)) {
        result.exitCode = WEXITSTATUS(*status);
    }
    result.out = readWholeFile(outPath);
    result.err = readWholeFile(errPath);
    return result;
}

} // namespace vostrel::e2e
