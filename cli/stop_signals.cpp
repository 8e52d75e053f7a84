// Pauses against the termination signals.
#include "cli/stop_signals.h"

#include "link/termination_signals.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vostrel::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a termination note for up to milliseconds; true when one came.
bool signalled(int milliseconds) {
    pollfd watch{terminationDescriptor(), POLLIN, 0};
    // Without a descriptor to watch, the time is slept out and no stop is reported.
    if (watch.fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return false;
    }
    // Nothing is read from the descriptor here; a poll broken off by EINTR counts as no note, and
    // the pause below just looks again.
    return ::poll(&watch, 1, milliseconds) > 0 && (watch.revents & POLLIN) != 0;
}

} // namespace

bool stopRequested() {
    return signalled(0);
}

bool pauseUnlessStopped(double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    // Zero or negative seconds give true without a look for a signal.
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // The cast drops fractions: 0.4 ms left would poll with 0 and spin, hence the + 1. The cap
        // keeps the int in range.
        if (signalled(static_cast<int>(std::min<long long>(left.count() + 1, 200))))
            return false;
    }
    return true;
}

} // namespace vostrel::cli
