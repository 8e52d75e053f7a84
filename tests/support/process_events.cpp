// The event loop in small steps until the condition holds.
#include "tests/support/process_events.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace vsttest {

bool processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds hangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while (!done()) {
        // Reached only while done() is false, so a condition that comes true late still counts,
        // and even a zero guard asks done() once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

LoopHangGuard::LoopHangGuard(std::chrono::milliseconds hangGuard) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Kept apart from the exit code, so a loop that itself ended with 99 is not taken for one
        // the guard ended.
        fired_ = true;
        QCoreApplication::exit(99);
    });
    timer_.start(hangGuard);
}

bool LoopHangGuard::fired() {
    timer_.stop();
    return fired_;
}

} // namespace vsttest
