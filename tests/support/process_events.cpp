// The event loop in small steps until the condition holds.
#include "tests/support/process_events.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace vsttest {

bool processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds hangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace vsttest
