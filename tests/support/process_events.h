// Runs the GUI thread's event loop until a condition holds, for tests that
// wait on what the loop delivers (hand-overs, mnemonics, timers).
#pragma once

#include <chrono>
#include <functional>

namespace vsttest {

// True once done() holds; false when the hang guard passes first.
bool processEventsUntil(const std::function<bool()> &done,
                        std::chrono::milliseconds hangGuard = std::chrono::seconds(30));

} // namespace vsttest
