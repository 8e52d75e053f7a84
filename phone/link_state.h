// The state of the link to the phone, shared by the timer and the worker.
#pragma once

#include "phone/worker_thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vostrel {

// 1 while a phone is identified and polled. Set by the worker, cleared by the timer.
extern std::atomic<int32_t> MobileConnected;
// 1 while a worker runs. Set by the timer, cleared by the worker as its last act.
extern std::atomic<int32_t> InitThreadActive;

// The current connection worker object, or none. Created by the timer,
// destroyed by the timer before the next one and by Exit.
extern std::unique_ptr<WorkerThread> InitThread;

// Stops a worker that still runs and waits for its end, running its hand-overs
// meanwhile. With destroy, the object is destroyed and InitThread set to none.
void stopInitThread(bool destroy);

} // namespace vostrel
