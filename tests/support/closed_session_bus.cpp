// Every test program, and all it starts, has D-Bus switched off unless a
// test gives a child a private bus (tests/support/session_bus.h): the
// session bus address points into a folder of the program's own where
// nothing listens. The machine's own session, or its absence, then changes
// nothing, and on an X display libdbus starts no bus through dbus-launch
// that would outlive the test.
#include "session_bus.h" // beside this file: some test programs lack the source root path

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

class ClosedSessionBus {
  public:
    ClosedSessionBus() {
        const char *tmp = std::getenv("TMPDIR");
        const std::string pattern =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vst-no-bus.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // Without a folder of its own the program still must not reach a bus.
        path_ = ::mkdtemp(name.data()) != nullptr ? name.data() : "/nonexistent";
        owner_ = ::getpid();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", vsttest::closedSessionBusAddress(path_).c_str(), 1);
    }
    ~ClosedSessionBus() {
        // Only by the process that made it (a forked child may end with exit()).
        if (::getpid() != owner_ || path_ == "/nonexistent")
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ClosedSessionBus(const ClosedSessionBus &) = delete;
    ClosedSessionBus &operator=(const ClosedSessionBus &) = delete;

  private:
    std::string path_;
    pid_t owner_ = 0;
};

const ClosedSessionBus closedSessionBus;

} // namespace
