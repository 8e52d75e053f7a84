// Hand-overs are posted to the GUI thread's event loop and also signalled on a
// condition variable, so they run whether the GUI thread is in its loop, in a
// modal dialog's loop, or waiting for the worker to end.
#include "phone/worker_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>

namespace vostrel {

std::function<void(int)> WorkerSleep = [](int milliseconds) {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
};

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
            if (pending_.empty())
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
            request->error = error;
            request->finished = true;
        }
        changed_.notify_all();
        ++count;
    }
}

void HandOverQueue::waitRunningHandOvers(const std::function<bool()> &done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++waiters_;
    }
    for (;;) {
        runPending();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !pending_.empty() || done(); });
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

void WorkerThread::WaitFor() {
    if (!thread_.joinable())
        return;
    HandOverQueue::instance().waitRunningHandOvers([this] { return finished_.load(); });
    thread_.join();
}

void WorkerThread::Synchronize(std::function<void()> method) {
    HandOverQueue::instance().runOnGuiThread(std::move(method));
}

void WorkerThread::Sleep(int milliseconds) {
    WorkerSleep(milliseconds);
}

} // namespace vostrel
