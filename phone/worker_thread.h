// A worker thread in the manner the tool needs: a stop request the worker
// polls, synchronous hand-overs of work to the GUI thread, and a wait for the
// worker's end that keeps running those hand-overs, so neither side can block
// the other for good.
//
// Thread contract: construct, Start, Terminate, WaitFor and destroy on the GUI
// thread; Synchronize, Terminated and Sleep on the worker. The GUI thread runs
// hand-overs from its event loop (also inside modal dialogs) and from WaitFor.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace vostrel {

// Queue of hand-overs from workers to the GUI thread.
class HandOverQueue {
  public:
    static HandOverQueue &instance();

    // Worker side: queues method and blocks until the GUI thread has run it.
    // An exception thrown by method is rethrown here.
    void runOnGuiThread(std::function<void()> method);

    // GUI side: runs every hand-over queued so far. Returns how many ran.
    int runPending();

    // GUI side: blocks until done() is true, running hand-overs meanwhile and
    // nothing else. notifyAll() must be called whenever done() may have changed.
    // With meanwhile, it is also called every WaitTick while nothing happens.
    void waitRunningHandOvers(const std::function<bool()> &done,
                              const std::function<void()> &meanwhile = {});
    static constexpr std::chrono::milliseconds WaitTick{50};
    void notifyAll();

    // For tests and diagnostics: hand-overs queued and not yet taken, and
    // whether the GUI thread is inside waitRunningHandOvers.
    std::size_t pendingCount() const;
    bool guiWaiting() const;

    // The GUI is gone for good (the process is ending under the GUI library):
    // from now on every hand-over, queued or new, returns at once without
    // running, so a worker can end without the window it would have changed.
    void abandon();

  private:
    struct Request {
        std::function<void()> method;
        bool finished = false;
        std::exception_ptr error;
    };

    HandOverQueue() = default;
    void postToEventLoop();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Request *> pending_;
    int waiters_ = 0;
    bool abandoned_ = false;
};

class WorkerThread {
  public:
    WorkerThread() = default;
    // Stops and awaits a thread that still runs.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void Start();
    // Asks the worker to stop: it sees the request at its next check, a pause
    // of its ends at once, and Interrupt() may end a blocking call of its.
    void Terminate();
    // Waits until the thread has ended, running hand-overs meanwhile. Returns at
    // once for a thread that has finished or never started.
    void WaitFor();
    bool Finished() const { return finished_.load(); }
    bool Started() const { return thread_.joinable(); }

  protected:
    virtual void Execute() = 0;
    // Called on the GUI thread once a stop has been asked, and again every
    // WaitTick while WaitFor waits, to end a blocking call of the worker's;
    // the worker may be between calls or past the point where it stops.
    virtual void Interrupt() {}
    bool Terminated() const { return terminated_.load(); }
    void Synchronize(std::function<void()> method);
    // A pause that a stop request ends at once.
    void Sleep(int milliseconds);

  private:
    void run();

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepWake_;
};

// Tests set this to count and skip the worker's pauses; empty, a pause is the
// worker's own interruptible wait. It is called on the worker thread.
extern std::function<void(int milliseconds)> WorkerSleep;

} // namespace vostrel
