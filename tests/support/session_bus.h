// D-Bus for the programs a test starts. Qt on an X display talks to the
// session bus (accessibility), and with no address given libdbus starts a
// bus of its own through dbus-launch, which outlives the test. So every
// child gets either a private bus that the test starts and ends, or an
// address where nothing listens: D-Bus off, and nothing autostarted.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vsttest {

// An address in folder where nothing listens. With it set, libdbus neither
// reaches the machine's session bus nor starts one.
inline std::string closedSessionBusAddress(const std::string &folder) {
    return "unix:path=" + folder + "/no-session-bus";
}

// A session bus of the test's own (dbus-daemon --session), its socket in
// folder. The daemon runs in a process group of its own, which is ended as
// a whole, so nothing the bus started outlives it either. A session bus
// admits only its own user: given one (root's tests that run the tool as
// another user), the daemon runs as that user, and folder must let it in.
class PrivateSessionBus {
  public:
    explicit PrivateSessionBus(const std::string &folder, std::optional<uid_t> user = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool running() const { return pid_ > 0 && !address_.empty(); }
    // Why the bus is not running.
    const std::string &error() const { return error_; }
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string &address() const { return address_; }
    // The daemon's process, -1 when none runs.
    pid_t pid() const { return pid_; }
    // The processes connected to the bus now, as the bus itself tells them.
    std::vector<pid_t> clients() const;
    // Ends the bus and its process group; true when it ended within the guard.
    bool stop();

  private:
    pid_t pid_ = -1;
    std::string address_;
    std::string error_;
};

// A desktop's accessibility bus (at-spi-bus-launcher) beside a session bus,
// with accessibility switched on there as a screen reader switches it on:
// Qt's bridge in a program on that session bus then shows its widgets and
// sends its events on the accessibility bus. The launcher, the bus daemon it
// starts and the registry that daemon starts share a process group, ended as
// a whole. The bus's socket is in runtimeFolder (its XDG_RUNTIME_DIR).
class AccessibilityBus {
  public:
    AccessibilityBus(const std::string &sessionBusAddress, const std::string &runtimeFolder,
                     const std::string &display);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    bool running() const { return pid_ > 0 && !address_.empty(); }
    // Why the bus is not running.
    const std::string &error() const { return error_; }
    // The accessibility bus's own address, as org.a11y.Bus gives it.
    const std::string &address() const { return address_; }
    // The launcher, which leads the group; -1 when none runs.
    pid_t pid() const { return pid_; }
    // Ends the launcher and its process group; true when it ended within the guard.
    bool stop();

  private:
    pid_t pid_ = -1;
    std::string address_;
    std::string error_;
};

} // namespace vsttest
