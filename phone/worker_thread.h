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
    void waitRunningHandOvers(const std::function<bool()> &done);
    void notifyAll();

    // For tests and diagnostics: hand-overs queued and not yet taken, and
    // whether the GUI thread is inside waitRunningHandOvers.
    std::size_t pendingCount() const;
    bool guiWaiting() const;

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
};

class WorkerThread {
  public:
    WorkerThread() = default;
    // Stops and awaits a thread that still runs.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void Start();
    void Terminate() { terminated_.store(true); }
    // Waits until the thread has ended, running hand-overs meanwhile. Returns at
    // once for a thread that has finished or never started.
    void WaitFor();
    bool Finished() const { return finished_.load(); }
    bool Started() const { return thread_.joinable(); }

  protected:
    virtual void Execute() = 0;
    bool Terminated() const { return terminated_.load(); }
    void Synchronize(std::function<void()> method);
    static void Sleep(int milliseconds);

  private:
    void run();

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

// The worker's sleep; tests replace it to count and skip pauses. It is called
// on the worker thread.
extern std::function<void(int milliseconds)> WorkerSleep;

} // namespace vostrel
