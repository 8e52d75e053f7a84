// The hand-over facility on its own: hand-overs run on the GUI thread in the
// order queued, from the event loop and from the wait; errors come back to
// the worker; a worker object that is destroyed stops and awaits its thread.
#include "phone/worker_thread.h"
#include "tests/support/process_events.h"

#include <QApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vostrel {
namespace {

// A worker whose body the test gives; exposes the protected members.
class ScriptedWorker final : public WorkerThread {
  public:
    explicit ScriptedWorker(std::function<void(ScriptedWorker &)> body) : body_(std::move(body)) {}
    ~ScriptedWorker() override {
        Terminate();
        WaitFor();
    }
    using WorkerThread::Sleep;
    using WorkerThread::Synchronize;
    using WorkerThread::Terminated;

  protected:
    void Execute() override { body_(*this); }

  private:
    std::function<void(ScriptedWorker &)> body_;
};

using vsttest::processEventsUntil;

TEST(WorkerThread, HandOversRunOnTheGuiThreadInOrderFromTheWait) {
    const auto gui = std::this_thread::get_id();
    std::vector<int> order; // touched only on the GUI thread
    std::atomic<bool> allOnGui{true};
    std::atomic<int> returnedAfterRun{0};
    ScriptedWorker worker([&](ScriptedWorker &self) {
        for (int i = 0; i < 5; ++i) {
            bool ran = false;
            self.Synchronize([&, i] {
                allOnGui = allOnGui && std::this_thread::get_id() == gui;
                order.push_back(i);
                ran = true;
            });
            // Synchronous: the hand-over is over before Synchronize returns.
            if (ran)
                ++returnedAfterRun;
        }
    });
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnGui.load());
    EXPECT_EQ(returnedAfterRun.load(), 5);
}

TEST(WorkerThread, HandOversRunFromTheEventLoop) {
    std::atomic<int> ran{0};
    ScriptedWorker worker([&](ScriptedWorker &self) {
        for (int i = 0; i < 3; ++i)
            self.Synchronize([&] { ++ran; });
    });
    worker.Start();
    ASSERT_TRUE(processEventsUntil([&] { return worker.Finished(); }));
    EXPECT_EQ(ran.load(), 3);
    worker.WaitFor();
}

TEST(WorkerThread, ErrorOfAHandOverComesBackToTheWorker) {
    std::string caught;
    std::atomic<bool> continuedAfter{false};
    ScriptedWorker worker([&](ScriptedWorker &self) {
        try {
            self.Synchronize([] { throw std::runtime_error("hand-over failed"); });
        } catch (const std::runtime_error &error) {
            caught = error.what();
        }
        self.Synchronize([&] { continuedAfter = true; });
    });
    worker.Start();
    worker.WaitFor();
    EXPECT_EQ(caught, "hand-over failed");
    EXPECT_TRUE(continuedAfter.load());
}

TEST(WorkerThread, AnEscapingErrorEndsTheWorker) {
    ScriptedWorker worker([](ScriptedWorker &) { throw std::runtime_error("worker failed"); });
    worker.Start();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
}

TEST(WorkerThread, StopRequestIsSeenByTheWorker) {
    std::atomic<int> loops{0};
    ScriptedWorker worker([&](ScriptedWorker &self) {
        while (!self.Terminated()) {
            ++loops;
            self.Synchronize([] {});
        }
    });
    worker.Start();
    ASSERT_TRUE(processEventsUntil([&] { return loops.load() >= 3; }));
    worker.Terminate();
    worker.WaitFor();
    EXPECT_TRUE(worker.Finished());
}

TEST(WorkerThread, WaitForAWorkerNeverStartedReturnsAtOnce) {
    ScriptedWorker worker([](ScriptedWorker &) { FAIL() << "never started"; });
    EXPECT_FALSE(worker.Started());
    worker.WaitFor();
    EXPECT_FALSE(worker.Finished());
}

// Destroying a worker that is blocked in a hand-over must not deadlock: the
// destructor's wait runs the hand-over.
TEST(WorkerThread, DestroyingARunningWorkerRunsItsHandOverAndJoins) {
    std::atomic<bool> handedOver{false};
    std::atomic<bool> queued{false};
    auto worker = std::make_unique<ScriptedWorker>([&](ScriptedWorker &self) {
        queued = true;
        self.Synchronize([&] { handedOver = true; });
        while (!self.Terminated())
            self.Synchronize([] {});
    });
    worker->Start();
    while (!queued.load())
        std::this_thread::yield();
    worker.reset();
    EXPECT_TRUE(handedOver.load());
}

TEST(WorkerThread, SleepGoesThroughTheReplaceableSleep) {
    const auto saved = WorkerSleep;
    std::vector<int> slept;
    std::mutex mutex;
    WorkerSleep = [&](int milliseconds) {
        std::lock_guard<std::mutex> lock(mutex);
        slept.push_back(milliseconds);
    };
    ScriptedWorker worker([](ScriptedWorker &self) {
        self.Sleep(500);
        self.Sleep(0);
    });
    worker.Start();
    worker.WaitFor();
    WorkerSleep = saved;
    EXPECT_EQ(slept, (std::vector<int>{500, 0}));
}

// A stop ends a pause at once and interrupts a blocking call: the worker
// neither sleeps out its pause nor waits out its call.
TEST(WorkerThread, AStopEndsAPauseAndInterruptsABlockingCall) {
    ASSERT_FALSE(WorkerSleep) << "the worker's own pause is tested";
    const auto started = std::chrono::steady_clock::now();
    ScriptedWorker sleeper([](ScriptedWorker &self) { self.Sleep(600'000); });
    sleeper.Start();
    sleeper.Terminate();
    sleeper.WaitFor();
    // Far below the ten minutes the pause asked for; a guard, not a timing.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(5));

    // A call that blocks until interrupted, as a long service-mode offer does.
    class BlockedWorker final : public WorkerThread {
      public:
        std::atomic<bool> inCall{false};
        std::atomic<int> interrupts{0};

      protected:
        void Execute() override {
            std::unique_lock<std::mutex> lock(mutex_);
            inCall = true;
            released_.wait(lock, [this] { return interrupts.load() >= 2; });
        }
        void Interrupt() override {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++interrupts;
            }
            released_.notify_all();
        }

      private:
        std::mutex mutex_;
        std::condition_variable released_;
    } blocked;
    blocked.Start();
    ASSERT_TRUE(processEventsUntil([&] { return blocked.inCall.load(); }));
    // One interrupt at the stop request, more while the wait goes on: a call
    // that began just after the first is ended too.
    blocked.Terminate();
    blocked.WaitFor();
    EXPECT_GE(blocked.interrupts.load(), 2);
}

} // namespace
} // namespace vostrel
