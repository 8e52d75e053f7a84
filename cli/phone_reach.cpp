// The connect sequence run against a deadline and the termination signals.
#include "cli/phone_reach.h"

#include "link/termination_signals.h"
#include "link/unique_fd.h"
#include "phone/connect_sequence.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vostrel::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Counts the attempts; a stop may cut a library call short only until the
// phone has answered, after which the identification runs to its end.
class CountingObserver final : public ConnectObserver {
  public:
    void connecting() override {}
    void progressStep() override { attempts.fetch_add(1); }
    void readingInfo() override { stoppable.store(false); }
    void identified() override {}

    std::atomic<int> attempts{0};
    std::atomic<bool> stoppable{true};
};

// Waits for a termination note for up to milliseconds, or until also (when
// given) becomes readable; true when a termination note came.
bool signalled(int milliseconds, int also = -1) {
    pollfd watch[2] = {{terminationDescriptor(), POLLIN, 0}, {also, POLLIN, 0}};
    if (watch[0].fd < 0 && also < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return false;
    }
    return ::poll(watch, 2, milliseconds) > 0 && (watch[0].revents & POLLIN) != 0;
}

} // namespace

bool stopRequested() {
    return signalled(0);
}

bool pauseUnlessStopped(double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        if (signalled(static_cast<int>(std::min<long long>(left.count() + 1, 200))))
            return false;
    }
    return true;
}

Reach reachPhone(PhoneSession &session, double timeoutSeconds,
                 const std::function<void(const ReachProgress &)> &progress) {
    CountingObserver observer;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::condition_variable wake;
    ConnectControl control;
    control.stopRequested = [&stop] { return stop.load(); };
    control.sleep = [&](int milliseconds) {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return stop.load(); });
    };
    std::atomic<bool> identified{false};
    // The worker's end wakes the wait at once.
    const vst::UniqueFd finished(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::thread worker([&] {
        // Ten unanswered pings end one sequence; the next starts at once.
        while (!stop.load()) {
            session.InitThreadActive.store(1);
            const ConnectOutcome outcome = runConnectSequence(session, observer, control);
            if (outcome == ConnectOutcome::Identified) {
                identified.store(true);
                break;
            }
            observer.stoppable.store(true);
        }
        done.store(true);
        const uint64_t one = 1;
        if (finished.get() >= 0 && ::write(finished.get(), &one, sizeof one) < 0) {
            // The wait then sees the end at its next look.
        }
    });

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(timeoutSeconds));
    Reach result = Reach::Identified;
    for (;;) {
        if (done.load())
            break;
        if (signalled(200, finished.get())) {
            result = Reach::Interrupted;
            break;
        }
        if (Clock::now() >= deadline) {
            result = Reach::TimedOut;
            break;
        }
        if (progress)
            progress({std::chrono::duration<double>(Clock::now() - start).count(),
                      observer.attempts.load()});
    }
    if (!done.load()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop.store(true);
        }
        wake.notify_all();
        while (!done.load()) {
            if (observer.stoppable.load() && session.Zdk.WComCancel != nullptr)
                session.Zdk.WComCancel(session.PortHandle);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    worker.join();
    // A phone identified just as the wait ended is still a phone reached.
    if (identified.load())
        return Reach::Identified;
    return result == Reach::Identified ? Reach::TimedOut : result;
}

} // namespace vostrel::cli
