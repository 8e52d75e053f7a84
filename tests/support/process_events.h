// Runs the GUI thread's event loop until a condition holds, for tests that
// wait on what the loop delivers (hand-overs, mnemonics, timers).
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

namespace vsttest {

// True once done() holds; false when the hang guard passes first.
bool processEventsUntil(const std::function<bool()> &done,
                        std::chrono::milliseconds hangGuard = std::chrono::seconds(30));

// For a test that runs the application's own loop (exec): ends that loop with
// exit code 99 should it still run after hangGuard, so that a loop that never
// ends fails the test instead of hanging it.
class LoopHangGuard {
  public:
    explicit LoopHangGuard(std::chrono::milliseconds hangGuard = std::chrono::seconds(20));
    LoopHangGuard(const LoopHangGuard &) = delete;
    LoopHangGuard &operator=(const LoopHangGuard &) = delete;

    // Stops the guard and tells whether it had ended the loop.
    bool fired();

  private:
    QTimer timer_;
    bool fired_ = false;
};

} // namespace vsttest
