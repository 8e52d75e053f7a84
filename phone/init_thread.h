// TVostrelInitThread: one connection from no link to an identified phone. It
// makes blocking library calls on its own thread and changes the window only
// through synchronous hand-overs.
#pragma once

#include "phone/worker_thread.h"

#include <string>

namespace vostrel {

class TVostrelInitThread final : public WorkerThread {
  public:
    // Starts running at once unless CreateSuspended; Start() runs a suspended one.
    explicit TVostrelInitThread(bool CreateSuspended);
    ~TVostrelInitThread() override;

  protected:
    void Execute() override;

  private:
    // Hand-overs, run on the GUI thread.
    void ShowConnecting();
    void StepProgress();
    void ShowReadingInfo();
    void ShowIdentity();

    // One service-mode attempt as WorkMode selects, with its pause on failure.
    bool attemptServiceMode();
    bool stopRequested();
    void connectPhone();
};

// The five identity texts, written by the worker before ShowIdentity and read
// only inside it.
struct IdentityTexts {
    std::string description;
    std::string softwareVersion;
    std::string languageGroup;
    std::string productName;
    std::string flashSerial;
};
extern IdentityTexts Identity;

} // namespace vostrel
