// The private bus: dbus-daemon started with its address on a pipe, asked
// through dbus-send, ended by its process group.
#include "tests/support/session_bus.h"

#include "link/unique_fd.h"
#include "tests/support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace vsttest {

namespace {

using Clock = std::chrono::steady_clock;

// Only guards against a hang: the daemon is up in milliseconds when idle,
// seconds with four tests a core on two busy cores.
constexpr auto StartGuard = std::chrono::seconds(60);
constexpr auto StopGuard = std::chrono::seconds(30);

// What a command prints on stdout; none when it cannot run or fails.
std::optional<std::string> output(const std::string &command) {
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return std::nullopt;
    std::string text;
    char chunk[512];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;)
        text.append(chunk, n);
    if (::pclose(pipe.release()) != 0)
        return std::nullopt;
    return text;
}

std::string quoted(const std::string &text) {
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Ends the process group that leader heads: SIGTERM, then SIGKILL for
// whatever is left of it; leader becomes -1. True when the leader ended on
// SIGTERM within the guard.
bool endGroup(pid_t &leader) {
    if (leader <= 0)
        return true;
    ::kill(-leader, SIGTERM);
    // Not reaped yet (WNOWAIT): while the leader is a zombie its number cannot
    // go to another process, so the group it names is still its own.
    bool ended = false;
    for (const auto deadline = Clock::now() + StopGuard; !ended && Clock::now() < deadline;) {
        siginfo_t info{};
        ended =
            ::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == leader;
        if (!ended)
            ::usleep(5000);
    }
    // Whatever else the leader started is in its group and may outlive it.
    ::kill(-leader, SIGKILL);
    ::waitpid(leader, nullptr, 0);
    leader = -1;
    return ended;
}

} // namespace

PrivateSessionBus::PrivateSessionBus(const std::string &folder, std::optional<uid_t> user) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    vst::UniqueFd readEnd(pipeFds[0]);
    vst::UniqueFd writeEnd(pipeFds[1]);
    const vst::UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    ChildOptions child;
    child.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork",
                  "--address=unix:path=" + folder + "/bus", "--print-address=3"};
    child.stdinFd = devNull.get();
    child.stdoutFd = devNull.get();
    // Its notes (a file limit it may not raise, say) are noise in every test's output.
    child.stderrFd = devNull.get();
    const int write = writeEnd.get();
    child.inChild = [write, user] {
        if (::setpgid(0, 0) != 0 || ::dup2(write, 3) != 3)
            return false;
        return !user ||
               (::setgroups(0, nullptr) == 0 && ::setgid(*user) == 0 && ::setuid(*user) == 0);
    };
    pid_ = startChild(child);
    writeEnd = vst::UniqueFd();
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    // The parent sets the group too, so that stop() never races the child's own setpgid.
    ::setpgid(pid_, pid_);
    std::string line;
    bool closed = false; // the daemon let go of the pipe: it is ending
    const auto deadline = Clock::now() + StartGuard;
    while (!closed && line.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{readEnd.get(), POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
        closed = n <= 0;
        if (!closed)
            line.append(chunk, static_cast<size_t>(n));
    }
    if (line.find('\n') == std::string::npos) {
        // A daemon that closed the pipe is on its way out; give it the time to.
        const std::optional<int> ended =
            closed ? waitForChild(pid_, StopGuard) : std::optional<int>();
        if (ended) {
            error_ = "dbus-daemon ended at start with wait status " + std::to_string(*ended);
            pid_ = -1;
        } else {
            error_ = closed ? "dbus-daemon closed its address pipe without an address"
                            : "dbus-daemon printed no address within " +
                                  std::to_string(StartGuard.count()) + " s";
            stop();
        }
        return;
    }
    address_ = line.substr(0, line.find('\n'));
}

PrivateSessionBus::~PrivateSessionBus() {
    stop();
}

bool PrivateSessionBus::stop() {
    return endGroup(pid_);
}

std::vector<pid_t> PrivateSessionBus::clients() const {
    std::vector<pid_t> pids;
    if (!running())
        return pids;
    const std::string ask = "dbus-send --bus=" + quoted(address_) +
                            " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus ";
    const std::optional<std::string> names = output(ask + "org.freedesktop.DBus.ListNames");
    if (!names)
        return pids;
    const std::regex uniqueName("string \"(:[0-9.]+)\"");
    const std::regex pidReply("uint32 ([0-9]+)");
    for (std::sregex_iterator it(names->begin(), names->end(), uniqueName), end; it != end; ++it) {
        const std::optional<std::string> reply = output(
            ask + "org.freedesktop.DBus.GetConnectionUnixProcessID string:" + (*it)[1].str() +
            " 2>/dev/null");
        std::smatch found;
        if (reply && std::regex_search(*reply, found, pidReply))
            pids.push_back(static_cast<pid_t>(std::stol(found[1].str())));
    }
    return pids;
}

AccessibilityBus::AccessibilityBus(const std::string &sessionBusAddress,
                                   const std::string &runtimeFolder, const std::string &display) {
    const vst::UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    ChildOptions child;
    child.argv = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
    child.set = {{"DBUS_SESSION_BUS_ADDRESS", sessionBusAddress},
                 {"XDG_RUNTIME_DIR", runtimeFolder},
                 {"DISPLAY", display}};
    child.stdinFd = devNull.get();
    child.stdoutFd = devNull.get();
    // Its daemon's notes (a file limit it may not raise) are noise in every test's output.
    child.stderrFd = devNull.get();
    child.inChild = [] { return ::setpgid(0, 0) == 0; };
    pid_ = startChild(child);
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    ::setpgid(pid_, pid_);
    const std::string session = "dbus-send --bus=" + quoted(sessionBusAddress) + " --print-reply ";
    // Asked by name only once the launcher holds it: a call to org.a11y.Bus
    // before would make the session bus start a launcher of its own.
    const std::string owned = session + "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                        "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus";
    bool held = false;
    bool ended = false;
    for (const auto deadline = Clock::now() + StartGuard;
         !held && !ended && Clock::now() < deadline;) {
        const std::optional<std::string> reply = output(owned);
        held = reply && reply->find("boolean true") != std::string::npos;
        siginfo_t info{};
        ended = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_;
        if (!held && !ended)
            ::usleep(20000);
    }
    if (!held) {
        error_ = ended ? "at-spi-bus-launcher ended before it took org.a11y.Bus"
                       : "at-spi-bus-launcher took no org.a11y.Bus within " +
                             std::to_string(StartGuard.count()) + " s";
        stop();
        return;
    }
    const std::string bus = session + "--dest=org.a11y.Bus /org/a11y/bus ";
    if (!output(bus + "org.freedesktop.DBus.Properties.Set string:org.a11y.Status "
                      "string:IsEnabled variant:boolean:true")) {
        error_ = "org.a11y.Bus refused IsEnabled";
        stop();
        return;
    }
    const std::optional<std::string> reply = output(bus + "org.a11y.Bus.GetAddress");
    std::smatch found;
    if (!reply || !std::regex_search(*reply, found, std::regex("string \"([^\"]+)\""))) {
        error_ = "org.a11y.Bus gave no address";
        stop();
        return;
    }
    address_ = found[1].str();
}

AccessibilityBus::~AccessibilityBus() {
    stop();
}

bool AccessibilityBus::stop() {
    return endGroup(pid_);
}

} // namespace vsttest
