// Ending the program from the window: Exit stops and awaits a worker, switches
// the phone off once and ends the loop; the close box only ends the loop.
#include "phone/phone_session.h"
#include "phone/worker_thread.h"
#include "tests/support/fake_zdk.h"
#include "tests/support/process_events.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vostrel {
namespace {

using vostrel::testing::controlsOf;

// What form.InitThread holds when the window is ended: nothing, a worker whose Execute has already
// returned, or one that loops until it is asked to stop.
enum class WorkerKind { None, Finished, Running };

// A worker that, once asked to stop, still hands one step to the GUI thread
// and then makes a library call, so the order of its end and WMobileOff shows.
class ProbeWorker final : public WorkerThread {
  public:
    ProbeWorker(PhoneSession &session, WorkerKind kind, std::atomic<bool> &handedOver,
                std::atomic<bool> &destroyed)
        : session_(session), kind_(kind), handedOver_(handedOver), destroyed_(destroyed) {}
    ~ProbeWorker() override {
        // The wait comes first because Execute uses this object's members from its own thread.
        // With destroyed_ set afterwards, a true flag also means that the thread has ended.
        WaitFor();
        destroyed_ = true;
    }

  protected:
    void Execute() override {
        // A Finished worker makes no hand-over and no library call, so the exit after it must
        // record WMobileOff alone.
        if (kind_ != WorkerKind::Running)
            return;
        // Set on entry to the loop, so the test can hold back the exit until the worker is really
        // busy.
        running = true;
        while (!Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The GUI thread must go on serving hand-overs while it waits for this worker. If it
        // simply blocked, the two threads would wait for each other.
        Synchronize([this] { handedOver_ = true; });
        session_.Zdk.WPingMobile(session_.PortHandle);
    }

  public:
    std::atomic<bool> running{false};

  private:
    PhoneSession &session_;
    WorkerKind kind_;
    std::atomic<bool> &handedOver_;
    std::atomic<bool> &destroyed_;
};

struct EndCase {
    const char *name;
    WorkerKind worker;
    bool byExit; // false: the close box
};

class FormEndTest : public ::testing::TestWithParam<EndCase> {
  protected:
    FormEndTest() {
        // A delay of 0 leaves the form's timer stopped, so no periodic call can slip into the
        // exact call lists compared below.
        session_.SensorsUpdateDelay = 0;
        session_.PortHandle = 7;
        fake_.WMobileOff = [this](int32_t handle) {
            offHandle_ = handle;
            return 1;
        };
        fake_.WPingMobile = [](int32_t) { return 1; };
    }

    Station station_;

    PhoneSession &session_ = station_.session();
    testing::FakeZdk fake_{session_.Zdk};
    // Starts at a value that differs from the port handle 7, so a match shows that the handle was
    // passed on.
    std::atomic<int32_t> offHandle_{-100};
    std::atomic<bool> handedOver_{false};
    std::atomic<bool> destroyed_{false};
};

TEST_P(FormEndTest, ExitSwitchesThePhoneOffOnceAndTheCloseBoxDoesNot) {
    const EndCase &c = GetParam();
    TFormMain form(station_);
    form.show();

    // Ownership moves to the form below. After Exit has destroyed the worker this pointer dangles,
    // so the checks after the loop read it in the close box branch alone.
    ProbeWorker *worker = nullptr;
    if (c.worker != WorkerKind::None) {
        auto owned = std::make_unique<ProbeWorker>(session_, c.worker, handedOver_, destroyed_);
        worker = owned.get();
        form.InitThread = std::move(owned);
        form.InitThread->Start();
        if (c.worker == WorkerKind::Finished)
            ASSERT_TRUE(vsttest::processEventsUntil([&] { return worker->Finished(); }));
        else
            ASSERT_TRUE(vsttest::processEventsUntil([&] { return worker->running.load(); }));
    }

    vsttest::LoopHangGuard guard;
    // The ending is queued so that it runs inside exec(). A quit asked for before the loop runs
    // would have no effect, and the loop would then go on.
    QTimer::singleShot(0, &form, [&] {
        if (c.byExit)
            controlsOf(form).ExitButton->click();
        else
            form.close();
    });
    const int result = QApplication::exec();

    EXPECT_FALSE(guard.fired()) << "the loop did not end";
    EXPECT_EQ(result, 0);
    if (c.byExit) {
        EXPECT_EQ(fake_.count("WMobileOff"), 1);
        EXPECT_EQ(offHandle_.load(), 7);
        EXPECT_EQ(form.InitThread, nullptr);
        // Without a worker the flag has to stay false, hence the comparison with the kind instead
        // of a plain true.
        EXPECT_EQ(destroyed_.load(), c.worker != WorkerKind::None);
        if (c.worker == WorkerKind::Running) {
            // The hand-over asked for during the wait ran, and the worker had
            // ended before the phone was switched off.
            EXPECT_TRUE(handedOver_.load());
            EXPECT_EQ(fake_.calls(), (std::vector<std::string>{"WPingMobile", "WMobileOff"}));
        } else {
            EXPECT_EQ(fake_.calls(), std::vector<std::string>{"WMobileOff"});
        }
    } else {
        EXPECT_EQ(fake_.count("WMobileOff"), 0);
        EXPECT_FALSE(destroyed_.load());
        // The close box leaves the worker where it was. Without one, both sides are null.
        EXPECT_EQ(form.InitThread.get(), worker);
        if (c.worker == WorkerKind::Running) {
            EXPECT_FALSE(worker->Finished());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FormEndTest,
    ::testing::Values(EndCase{"ExitWithoutWorker", WorkerKind::None, true},
                      EndCase{"ExitAfterWorkerFinished", WorkerKind::Finished, true},
                      EndCase{"ExitWhileWorkerRuns", WorkerKind::Running, true},
                      EndCase{"CloseWithoutWorker", WorkerKind::None, false},
                      EndCase{"CloseWhileWorkerRuns", WorkerKind::Running, false}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace vostrel
