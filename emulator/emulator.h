// The emulator's run: one pseudo-terminal at a time, a poll loop over the line,
// the signals and the timers, and the plug state.
//
// Plugged: a pseudo-terminal is open, its slave path is printed on stdout and
// the link (if any) points at it; the phone is out of service mode.
// Unplugged: the master side is closed, so the library's side sees a hang-up
// (POLLHUP, read 0, write EIO), and the link is removed, as a USB serial
// adapter's device node disappears. Plugging in again opens a new
// pseudo-terminal, prints its path and points the link at it atomically.
#pragma once

#include <optional>
#include <random>
#include <string>

#include "emulator/eelite_store.h"
#include "emulator/options.h"
#include "emulator/phone_core.h"
#include "emulator/pty_port.h"
#include "emulator/request_handler.h"
#include "emulator/sensor_model.h"
#include "emulator/signal_watch.h"
#include "emulator/wire_time.h"

namespace emu {

class Emulator {
  public:
    explicit Emulator(const EmulatorOptions &options);
    // Runs until SIGINT, SIGTERM or SIGHUP. Returns the exit status: 0 after a
    // signal, 1 when start-up fails.
    int run();

  private:
    bool plugIn();
    void unplug();
    void togglePlug();
    void readLine();
    void writeDue();
    std::optional<Clock::time_point> nextWakeUp() const;

    EmulatorOptions options_;
    uint64_t seed_;
    EeliteStore store_;
    SensorModel sensors_;
    PhoneCore core_;
    RequestHandler handler_;
    SignalWatch signals_;
    std::optional<PtyPort> port_;
    OutputPacer pacer_;
    std::optional<Clock::time_point> unplugAt_;
    std::optional<Clock::time_point> replugAt_;
    std::optional<Clock::time_point> hangupBackoffUntil_;
    std::optional<int> lastBaud_;
    bool writeBlocked_ = false;
    int plugCount_ = 0;
    int droppedReplies_ = 0;
};

} // namespace emu
