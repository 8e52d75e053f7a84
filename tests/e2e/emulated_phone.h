// Runs zdk-phone-emulator as a child process on a link in a temporary folder,
// for tests that talk to it through the real service library.
#pragma once

#include "tests/support/scratch_dir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace vostrel::e2e {

class EmulatedPhone {
  public:
    // Starts the emulator with --link <folder>/tty1 and --store <folder>/phone-store
    // plus the extra options, and waits until it prints the path it serves.
    EmulatedPhone(const std::string &folder, const std::vector<std::string> &options);
    ~EmulatedPhone();
    EmulatedPhone(const EmulatedPhone &) = delete;
    EmulatedPhone &operator=(const EmulatedPhone &) = delete;

    bool running() const { return pid_ > 0; }
    const std::string &error() const { return error_; }
    const std::string &linkPath() const { return link_; }
    const std::string &storePath() const { return store_; }
    // The pseudo-terminal the emulator served first (the path it printed).
    const std::string &terminalPath() const { return terminal_; }

    // SIGUSR1 pulls the phone's cable out, or plugs it back in.
    void togglePlug();
    // True once the emulator has ended by itself (say after --die-on); reaps it.
    bool hasEnded();
    // How it ended: the signal that killed it, 0 when it exited or still runs.
    int endSignal() const { return endSignal_; }
    // SIGKILL, as a crash: no clean-up, the link is left dangling (at
    // "tty1.gone", as the emulator's own --die-on leaves it).
    void kill();
    // Ends the emulator with SIGTERM; returns its exit status (-1 when it did not end).
    int stop();

  private:
    pid_t pid_ = -1;
    int endSignal_ = 0;
    std::string link_;
    std::string store_;
    std::string terminal_;
    std::string error_;
};

// A fresh temporary folder for one test, removed at the end. When the test
// has failed, the ends of the tool's log, the emulator's log and the protocol
// trace in it go to stderr first (and VST_KEEP_FAILED keeps the folder).
class TempFolder : public vsttest::ScratchDir {
  public:
    TempFolder() : ScratchDir("vst-e2e") {
        reportOnFailure({"output.log", "emulator.log", "trace.log"});
    }
};

std::string readWholeFile(const std::string &path);
void writeWholeFile(const std::string &path, const std::string &text);

} // namespace vostrel::e2e
