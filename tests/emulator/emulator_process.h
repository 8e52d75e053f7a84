// The real zdk-phone-emulator as a child process: started with arguments, its
// stdout read line by line, signalled, and awaited. A process still running
// when the owner goes is killed, so a failing test never leaves one behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace emutest {

// Long enough for a loaded machine; only a guard against a hang.
inline constexpr std::chrono::milliseconds Guard{30000};

// Milliseconds left until deadline, for poll(); 0 once it has passed.
int remainingMs(std::chrono::steady_clock::time_point deadline);

class EmulatorProcess {
  public:
    EmulatorProcess() = default;
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    // Starts the emulator; its stderr goes to logPath. False when fork fails.
    bool start(const std::vector<std::string> &args, const std::string &logPath);
    // The next line on stdout without its line end; none on timeout or end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = Guard);
    bool signal(int signo) const;
    // The exit status once the process has ended, none on timeout (or when it
    // died from a signal: -signo).
    std::optional<int> wait(std::chrono::milliseconds timeout = Guard);
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string pending_;
};

std::string emulatorPath();
std::string readFile(const std::string &path);

} // namespace emutest
