// Stopping the worker: Exit in each phase of a connection, the close box while
// connecting, and hand-overs that run inside a modal box or the explicit wait.
// A gate holds the worker at the chosen point, so no test depends on timing.
#include "link/zdk_link.h"
#include "phone/worker_thread.h"
#include "tests/phone/phone_fixture.h"
#include "tests/support/process_events.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace vostrel {
namespace {

using testing::PhoneTest;
using testing::WorkerGate;
using Calls = std::vector<std::string>;

// Hang guard only: nothing here is meant to take more than a moment.
bool waitUntil(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

using vsttest::processEventsUntil;

enum class Phase {
    NoWorker,          // Exit before the first tick
    PendingHandOver,   // the worker queued a hand-over before the GUI waits
    InLibraryCall,     // the GUI waits first; the worker then needs a hand-over
    InRetryPause,      // in the pause after a failed attempt
    BetweenPings,      // in the pause after an unanswered ping
    AfterAnsweredPing, // identification has begun: it runs to its end
    AfterConnection,   // the worker has ended; its object is still kept
};

struct ExitRow {
    const char *name;
    Phase phase;
    Calls calls; // every library call, WMobileOff last
    std::vector<int> pauses;
    int bar;
    int32_t connected;
};

void PrintTo(const ExitRow &row, std::ostream *out) {
    *out << row.name;
}

class ExitPhases : public PhoneTest, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(ExitPhases, StopsWithoutDeadlock) {
    const ExitRow &row = GetParam();
    playConnectingPhone();
    std::atomic<int32_t> mobileOffHandle{-1};
    fake.WMobileOff = [&](int32_t handle) {
        mobileOffHandle = handle;
        return 1;
    };
    WorkerGate gate;
    switch (row.phase) {
    case Phase::NoWorker:
    case Phase::PendingHandOver:
        break;
    case Phase::InLibraryCall:
        fake.WInitServiceMode = [&](int32_t, int32_t, int32_t) {
            gate.pass();
            // As long as a silent phone's offers take: no pause follows.
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            return 0;
        };
        break;
    case Phase::InRetryPause:
        WorkMode = 2;
        InitServiceModeDelay = 10;
        fake.WInitBurnInMode = [](int32_t) { return 0; };
        pauses.after = [&](std::size_t) { gate.pass(); };
        break;
    case Phase::BetweenPings:
        fake.WPingMobile = [](int32_t) { return 0; };
        pauses.after = [&](std::size_t) { gate.pass(); };
        break;
    case Phase::AfterConnection:
        break;
    case Phase::AfterAnsweredPing:
        fake.WGetHardwareIdentification = [&](int32_t, int32_t *id) {
            gate.pass();
            *id = 0x101;
            return 1;
        };
        break;
    }

    bool otherEventRan = false;
    if (row.phase != Phase::NoWorker) {
        form->PollTimerTick();
        if (row.phase == Phase::PendingHandOver)
            ASSERT_TRUE(waitUntil([] { return HandOverQueue::instance().pendingCount() > 0; }));
        else if (row.phase == Phase::AfterConnection)
            runWorkerToEnd();
        else
            gate.awaitArrival();
        gate.releaseOnStopWait();
        // The wait runs hand-overs and nothing else of the window.
        QMetaObject::invokeMethod(
            form.get(), [&] { otherEventRan = true; }, Qt::QueuedConnection);
    }

    ui().ExitButton->click();

    EXPECT_EQ(form->InitThread, nullptr);
    EXPECT_EQ(InitThreadActive.load(), 0);
    EXPECT_EQ(MobileConnected.load(), row.connected);
    EXPECT_EQ(calls(), row.calls);
    EXPECT_EQ(mobileOffHandle.load(), 7);
    EXPECT_EQ(pauses.all(), row.pauses);
    EXPECT_FALSE(otherEventRan);
    if (row.phase != Phase::NoWorker) {
        // The hand-overs requested during the wait did run.
        EXPECT_EQ(ui().ConnectProgressBar->value(), row.bar);
        EXPECT_EQ(ui().ConnectLabel->isVisibleTo(form.get()), row.connected == 0);
    }
    QApplication::processEvents();
}

const Calls Identified = {"WInitServiceMode",
                          "WComParity",
                          "WComConfigure",
                          "WPingMobile",
                          "WGetHardwareIdentification",
                          "WGetMobileInformation",
                          "WGetFlashSerialNumber",
                          "WGiveEeliteBlockVersionAndSize",
                          "WReadEeliteBlock",
                          "WMobileOff"};

INSTANTIATE_TEST_SUITE_P(
    Rows, ExitPhases,
    ::testing::Values(
        ExitRow{"NoWorker", Phase::NoWorker, {"WMobileOff"}, {}, 0, 0},
        ExitRow{"PendingHandOver", Phase::PendingHandOver, {"WMobileOff"}, {}, 0, 0},
        ExitRow{
            "InLibraryCall", Phase::InLibraryCall, {"WInitServiceMode", "WMobileOff"}, {}, 1, 0},
        ExitRow{
            "InRetryPause", Phase::InRetryPause, {"WInitBurnInMode", "WMobileOff"}, {10000}, 1, 0},
        ExitRow{"BetweenPings",
                Phase::BetweenPings,
                {"WInitServiceMode", "WComParity", "WComConfigure", "WPingMobile", "WMobileOff"},
                {500},
                0,
                0},
        ExitRow{"AfterAnsweredPing", Phase::AfterAnsweredPing, Identified, {}, 0, 1},
        ExitRow{"AfterConnection", Phase::AfterConnection, Identified, {}, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

class Stopping : public PhoneTest {};

// The close box ends the loop without the Exit steps; shutdown then stops the
// worker and waits for it, running the hand-over it asks for meanwhile.
TEST_F(Stopping, CloseBoxWhileConnecting) {
    playConnectingPhone();
    WorkMode = 0;
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false); // keep the test runner's loop
    WorkerGate gate;
    pauses.after = [&](std::size_t number) {
        if (number == 3)
            gate.pass();
    };
    form->show();
    form->PollTimerTick();
    // The running loop shows the connect text and steps the bar.
    ASSERT_TRUE(processEventsUntil([&] { return gate.arrived(); }));
    ASSERT_TRUE(processEventsUntil([&] { return ui().ConnectProgressBar->value() == 2; }));
    EXPECT_TRUE(form->close());
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(InitThreadActive.load(), 1); // the window does not stop the worker

    gate.releaseOnStopWait();
    form->StopInitThread(false);
    ASSERT_NE(form->InitThread, nullptr);
    EXPECT_TRUE(form->InitThread->Finished());
    EXPECT_EQ(InitThreadActive.load(), 0);
    EXPECT_EQ(ui().ConnectProgressBar->value(), 3); // the hand-over ran in the wait
    EXPECT_EQ(fake.count("WMobileOff"), 0);
    EXPECT_EQ(calls(), Calls{});

    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
}

// A modal box (here a file error while connecting) runs a nested loop, and the
// worker's hand-overs run inside it.
TEST_F(Stopping, HandOversRunInsideAModalBox) {
    playConnectingPhone();
    WorkMode = -1;
    int barInBox = -1;
    dialogs->whileOpen = [&] {
        processEventsUntil([&] { return ui().ConnectProgressBar->value() >= 3; });
        barInBox = ui().ConnectProgressBar->value();
    };
    form->PollTimerTick();
    form->ShowMessage("Error: Unable to open file");
    EXPECT_GE(barInBox, 3);
    EXPECT_TRUE(ui().ConnectLabel->isVisibleTo(form.get()));
    form->StopInitThread(true);
    EXPECT_EQ(InitThreadActive.load(), 0);
    EXPECT_EQ(calls(), Calls{});
}

// A hand-over that fails with an exception ends the worker without leaving the
// link looking busy, so the next tick can start over.
TEST_F(Stopping, ThrowingHandOverEndsTheWorkerCleanly) {
    playConnectingPhone();
    fake.WGiveEeliteBlockVersionAndSize = [](int32_t, int32_t, int32_t *, int32_t *) { return 0; };
    dialogs->whileOpen = [] { throw std::runtime_error("box failed"); };
    connectThroughTick();
    EXPECT_TRUE(form->InitThread->Finished());
    EXPECT_EQ(InitThreadActive.load(), 0);
    EXPECT_EQ(MobileConnected.load(), 0);

    dialogs->whileOpen = nullptr;
    fake.clearCalls();
    connectThroughTick();
    EXPECT_EQ(MobileConnected.load(), 1);
    EXPECT_EQ(fake.count("WInitServiceMode"), 1);
}

} // namespace
} // namespace vostrel
