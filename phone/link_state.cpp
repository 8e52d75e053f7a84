// Program-wide link state.
#include "phone/link_state.h"

namespace vostrel {

// Starts with both flags at 0 and no worker, and stops a worker by asking first and waiting
// second.
std::atomic<int32_t> MobileConnected{0};
std::atomic<int32_t> InitThreadActive{0};
std::unique_ptr<WorkerThread> InitThread;

void stopInitThread(bool destroy) {
    if (!InitThread)
        return;
    InitThread->Terminate();
    InitThread->WaitFor();
    if (destroy)
        InitThread.reset();
}

} // namespace vostrel
