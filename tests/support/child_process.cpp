// fork and exec with the child's set-up prepared before the fork.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Prepares a child's environment and argument arrays in the parent, forks, and lets the child
// redirect its descriptors, change folder, reset its signals and exec. The parent gets back only a
// pid, which waitForChild polls until a limit and killChild ends by force.
extern char **environ;

namespace vsttest {

namespace {

std::vector<std::string> environmentOf(const ChildOptions &options) {
    std::vector<std::string> entries;
    if (options.environment) {
        entries = *options.environment;
    } else {
        for (char **entry = environ; *entry != nullptr; ++entry)
            entries.emplace_back(*entry);
    }
    for (const auto &[name, value] : options.set) {
        // The "=" is part of the match, so setting PATH replaces "PATH=/bin" and leaves "PATHS=x"
        // alone.
        const std::string prefix = name + "=";
        for (auto it = entries.begin(); it != entries.end();)
            it = it->rfind(prefix, 0) == 0 ? entries.erase(it) : it + 1;
        entries.push_back(prefix + value);
    }
    return entries;
}

} // namespace

pid_t startChild(const ChildOptions &options) {
    // Everything the child needs is built here: after fork it only calls.
    std::vector<std::string> environment = environmentOf(options);
    // These pointers lead into the strings of environment, which must stay unchanged until exec.
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    // Covers the parent and a failed fork (-1) alike.
    if (pid != 0)
        return pid;
    if (options.stdinFd >= 0)
        ::dup2(options.stdinFd, STDIN_FILENO);
    if (options.stdoutFd >= 0)
        ::dup2(options.stdoutFd, STDOUT_FILENO);
    if (options.stderrFd >= 0)
        ::dup2(options.stderrFd, STDERR_FILENO);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
        ::_exit(126);
    // A blocked-signal mask survives exec, so it has to be emptied here.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (options.inChild && !options.inChild())
        ::_exit(125);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // Polled before the deadline is checked, so a limit of 0 still reaps a child that has
        // ended.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void killChild(pid_t &pid) {
    // kill with 0 or -1 would signal a whole group or every permitted process.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

int openForAppend(const std::string &path) {
    // dup2 copies lose the close-on-exec flag, so a child keeps just its standard descriptors.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

} // namespace vsttest
