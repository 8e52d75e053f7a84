// TVostrelInitThread: one run of the connect sequence on its own thread. The
// sequence's library calls block this thread; every report to the observer
// is a synchronous hand-over, so the observer (the window) runs on the GUI
// thread and the worker waits until it has.
#pragma once

#include "phone/connect_run.h"
#include "phone/connect_sequence.h"
#include "phone/worker_thread.h"

namespace vostrel {

// Tests set this to hold the worker at a point of its sequence; it is called
// on the worker thread. Empty, nothing holds it.
extern std::function<void(ConnectPoint)> WorkerCheckpoint;

class TVostrelInitThread final : public WorkerThread {
  public:
    // Starts running at once unless CreateSuspended; Start() runs a suspended
    // one. The session's InitThreadActive must already be 1.
    TVostrelInitThread(bool CreateSuspended, PhoneSession &session, ConnectObserver &observer);
    ~TVostrelInitThread() override;

  protected:
    void Execute() override;
    // Cancels the library call under way while a stop still counts (see
    // ConnectRun).
    void Interrupt() override;

  private:
    // Hand-overs, run on the GUI thread.
    void ShowConnecting();
    void StepProgress();
    void ShowReadingInfo();
    void ShowIdentity();

    PhoneSession &session_;
    ConnectObserver &observer_;
    ConnectRun run_;
};

} // namespace vostrel
