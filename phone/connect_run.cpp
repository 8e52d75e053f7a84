// The connect sequence with its cancel rule.
#include "phone/connect_run.h"

namespace vostrel {

namespace {

// Passes every report on, and marks where a stop stops counting.
class StoppableReports final : public ConnectObserver {
  public:
    StoppableReports(ConnectObserver &observer, std::atomic<bool> &stoppable)
        : observer_(observer), stoppable_(stoppable) {}
    void connecting() override { observer_.connecting(); }
    void progressStep() override { observer_.progressStep(); }
    void readingInfo() override {
        stoppable_.store(false);
        observer_.readingInfo();
    }
    void identified() override { observer_.identified(); }

  private:
    ConnectObserver &observer_;
    std::atomic<bool> &stoppable_;
};

} // namespace

ConnectOutcome ConnectRun::run(ConnectObserver &observer, const ConnectControl &control) {
    stoppable_.store(true);
    StoppableReports reports(observer, stoppable_);
    return runConnectSequence(session_, reports, control);
}

void ConnectRun::cancelCall() {
    if (stoppable_.load() && session_.Zdk.WComCancel != nullptr)
        session_.Zdk.WComCancel(session_.PortHandle);
}

} // namespace vostrel
