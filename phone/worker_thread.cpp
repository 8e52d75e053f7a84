// Hand-overs are posted to the GUI thread's event loop and also signalled on a
// condition variable, so they run whether the GUI thread is in its loop, in a
// modal dialog's loop, or waiting for the worker to end.
#include "phone/worker_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <utility>

namespace vostrel {

std::function<void(int)> WorkerSleep;

HandOverQueue &HandOverQueue::instance() {
    static HandOverQueue queue;
    return queue;
}

namespace {

// Receives the wake-ups on the GUI thread. It reads neither the event nor any
// state of its own: the hand-overs themselves travel through the queue's own
// lock, and nothing but a wake-up crosses Qt's event queue. (A queued functor
// call would instead be built on the worker and run and freed on the GUI
// thread, ordered only by Qt's internal locks.)
class HandOverPump final : public QObject {
  protected:
    void customEvent(QEvent *) override { HandOverQueue::instance().runPending(); }
};

} // namespace

void HandOverQueue::postToEventLoop() {
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // Created once, on whichever thread comes first, and handed to the GUI
    // thread. It is never destroyed: it must outlive every worker.
    static HandOverPump *const pump = [app] {
        auto *receiver = new HandOverPump;
        receiver->moveToThread(app->thread());
        return receiver;
    }();
    static const auto wakeUp = static_cast<QEvent::Type>(QEvent::registerEventType());
    QCoreApplication::postEvent(pump, new QEvent(wakeUp));
}

void HandOverQueue::runOnGuiThread(std::function<void()> method) {
    Request request;
    request.method = std::move(method);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (abandoned_)
            return;
        pending_.push_back(&request);
    }
    changed_.notify_all();
    postToEventLoop();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return request.finished; });
    if (request.error)
        std::rethrow_exception(request.error);
}

int HandOverQueue::runPending() {
    int count = 0;
    for (;;) {
        Request *request = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty() || abandoned_)
                return count;
            // Taken off before it runs: a modal dialog inside it may run this
            // function again from its own event loop.
            request = pending_.front();
            pending_.pop_front();
        }
        std::exception_ptr error;
        try {
            request->method();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Moved, not copied: the worker that rethrows it then holds the
            // only reference, so the error is freed on its thread once it
            // is done with it, never here while it may still be read there.
            request->error = std::move(error);
            request->finished = true;
        }
        changed_.notify_all();
        ++count;
    }
}

void HandOverQueue::waitRunningHandOvers(const std::function<bool()> &done,
                                         const std::function<void()> &meanwhile) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++waiters_;
    }
    const auto ready = [&] { return !pending_.empty() || done(); };
    for (;;) {
        runPending();
        std::unique_lock<std::mutex> lock(mutex_);
        if (!meanwhile) {
            changed_.wait(lock, ready);
        } else if (!changed_.wait_for(lock, WaitTick, ready)) {
            lock.unlock();
            meanwhile();
            continue;
        }
        if (pending_.empty() && done()) {
            --waiters_;
            return;
        }
    }
}

std::size_t HandOverQueue::pendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

bool HandOverQueue::guiWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiters_ > 0;
}

void HandOverQueue::abandon() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        for (Request *request : pending_)
            request->finished = true;
        pending_.clear();
    }
    changed_.notify_all();
}

void HandOverQueue::notifyAll() {
    // Taking the lock orders this notification after a waiter's check of done().
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

WorkerThread::~WorkerThread() {
    Terminate();
    WaitFor();
}

void WorkerThread::Start() {
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void WorkerThread::run() {
    try {
        Execute();
    } catch (...) {
        // A worker has no one to report to; ending is all it can do.
    }
    finished_.store(true);
    HandOverQueue::instance().notifyAll();
}

void WorkerThread::Terminate() {
    {
        std::lock_guard<std::mutex> lock(sleepMutex_);
        terminated_.store(true);
    }
    sleepWake_.notify_all();
    if (thread_.joinable() && !finished_.load())
        Interrupt();
}

void WorkerThread::WaitFor() {
    if (!thread_.joinable())
        return;
    HandOverQueue::instance().waitRunningHandOvers([this] { return finished_.load(); },
                                                   [this] {
                                                       if (Terminated())
                                                           Interrupt();
                                                   });
    thread_.join();
}

void WorkerThread::Synchronize(std::function<void()> method) {
    HandOverQueue::instance().runOnGuiThread(std::move(method));
}

void WorkerThread::Sleep(int milliseconds) {
    if (WorkerSleep) {
        WorkerSleep(milliseconds);
        return;
    }
    std::unique_lock<std::mutex> lock(sleepMutex_);
    sleepWake_.wait_for(lock, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                        [this] { return terminated_.load(); });
}

} // namespace vostrel
