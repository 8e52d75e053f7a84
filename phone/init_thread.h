// TVostrelInitThread: one run of the connect sequence on its own thread. The
// sequence's library calls block this thread; every report to the observer
// is a synchronous hand-over, so the observer (the window) runs on the GUI
// thread and the worker waits until it has.
#pragma once

#include "phone/connect_sequence.h"
#include "phone/worker_thread.h"

namespace vostrel {

class TVostrelInitThread final : public WorkerThread {
  public:
    // Starts running at once unless CreateSuspended; Start() runs a suspended
    // one. The session's InitThreadActive must already be 1.
    TVostrelInitThread(bool CreateSuspended, PhoneSession &session, ConnectObserver &observer);
    ~TVostrelInitThread() override;

  protected:
    void Execute() override;

  private:
    // Hand-overs, run on the GUI thread.
    void ShowConnecting();
    void StepProgress();
    void ShowReadingInfo();
    void ShowIdentity();

    PhoneSession &session_;
    ConnectObserver &observer_;
};

} // namespace vostrel
