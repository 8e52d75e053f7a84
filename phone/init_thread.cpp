// The worker's run: the connect sequence, its reports handed over one by one.
#include "phone/init_thread.h"

namespace vostrel {

std::function<void(ConnectPoint)> WorkerCheckpoint;

TVostrelInitThread::TVostrelInitThread(bool CreateSuspended, PhoneSession &session,
                                       ConnectObserver &observer)
    : session_(session), observer_(observer), run_(session) {
    if (!CreateSuspended)
        Start();
}

TVostrelInitThread::~TVostrelInitThread() {
    // The thread must be gone before this object's members are.
    Terminate();
    WaitFor();
}

void TVostrelInitThread::Execute() {
    class Reports final : public ConnectObserver {
      public:
        explicit Reports(TVostrelInitThread &worker) : worker_(worker) {}
        void connecting() override {
            worker_.Synchronize([this] { worker_.ShowConnecting(); });
        }
        void progressStep() override {
            worker_.Synchronize([this] { worker_.StepProgress(); });
        }
        void readingInfo() override {
            worker_.Synchronize([this] { worker_.ShowReadingInfo(); });
        }
        void identified() override {
            worker_.Synchronize([this] { worker_.ShowIdentity(); });
        }

      private:
        TVostrelInitThread &worker_;
    } reports(*this);
    const ConnectControl control{[this] { return Terminated(); },
                                 [this](int milliseconds) { Sleep(milliseconds); },
                                 WorkerCheckpoint};
    try {
        run_.run(reports, control);
    } catch (...) {
        // A worker that ends any other way must not leave the link looking busy.
        session_.InitThreadActive.store(0);
        throw;
    }
}

void TVostrelInitThread::Interrupt() {
    run_.cancelCall();
}

void TVostrelInitThread::ShowConnecting() {
    observer_.connecting();
}

void TVostrelInitThread::StepProgress() {
    observer_.progressStep();
}

void TVostrelInitThread::ShowReadingInfo() {
    observer_.readingInfo();
}

void TVostrelInitThread::ShowIdentity() {
    observer_.identified();
}

} // namespace vostrel
