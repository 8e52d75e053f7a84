// SIGINT, SIGTERM, SIGHUP and SIGUSR1 delivered as readable events on a file
// descriptor (signalfd), so the single poll loop handles them between requests
// and nothing runs inside a signal handler.
#pragma once

#include <optional>
#include <string>

#include "link/unique_fd.h"

namespace emu {

using vst::UniqueFd;

enum class SignalEvent { None, Stop, TogglePlug };

class SignalWatch {
  public:
    // Blocks the signals for the process and opens the descriptor. They stay
    // blocked until exit, so a late signal cannot kill the process mid-cleanup.
    bool open(std::string &error);
    int fd() const { return fd_.get(); }
    // Reads every pending signal; Stop wins over TogglePlug. A toggle counts
    // once per signal received.
    SignalEvent take(int &toggles);

  private:
    UniqueFd fd_;
};

} // namespace emu
