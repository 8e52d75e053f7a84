// The connection worker driven through fake entry points: service-mode
// attempts per work mode, pings, identity texts and the window's states.
#include "link/zdk_link.h"
#include "phone/init_thread.h"
#include "tests/phone/phone_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>

namespace vostrel {
namespace {

using testing::PhoneTest;
using testing::WorkerGate;
using Calls = std::vector<std::string>;

// The calls that follow a successful attempt, in the order the worker must make them: the line is
// set up before the first ping, and the block is read last. The list is compared for equality, so
// an extra, absent or swapped call fails the test.
const Calls IdentifyAndRead = {"WComParity",
                               "WComConfigure",
                               "WPingMobile",
                               "WGetHardwareIdentification",
                               "WGetMobileInformation",
                               "WGetFlashSerialNumber",
                               "WGiveEeliteBlockVersionAndSize",
                               "WReadEeliteBlock"};

Calls repeated(const std::string &call, int times) {
    return Calls(static_cast<std::size_t>(times), call);
}

// Takes the first list by value, so the caller's list stays unchanged while the second is appended
// to the copy.
Calls joined(Calls first, const Calls &second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Service-mode attempts that fail a few times, then succeed.
struct AttemptRow {
    const char *name;
    int32_t workMode;
    int32_t delaySeconds;
    int failures;
    const char *attempt;
    std::vector<int> pauses; // after removing pauses of length 0
    int callMs = 0;          // how long each attempt takes before it answers
};

void PrintTo(const AttemptRow &row, std::ostream *out) {
    *out << row.name;
}

class WorkModeAttempts : public PhoneTest, public ::testing::WithParamInterface<AttemptRow> {};

// Runs a whole connection whose first attempts fail, then checks the exact call list, the progress
// bar, the pauses and the arguments the library received. The three ways to attempt share one
// counter, so the call list is what tells which of them the work mode chose.
TEST_P(WorkModeAttempts, CallsStepsAndPauses) {
    const AttemptRow &row = GetParam();
    playConnectingPhone();
    WorkMode = row.workMode;
    InitServiceModeDelay = row.delaySeconds;
    BaudRate = 115200;
    std::atomic<int> attempts{0};
    // These start at -1, a value no row expects, so an entry point that was never called cannot
    // pass the checks. They are atomic because the fakes run on the worker's thread and the test
    // reads them on its own.
    std::atomic<int32_t> modeArg{-1}, delayArg{-1}, handleArg{-1};
    auto attempt = [&](int32_t handle) {
        handleArg.store(handle);
        // This is a real sleep and not WorkerSleep: time truly passes inside the call, and nothing
        // is added to the recorded pauses.
        if (row.callMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(row.callMs));
        // With failures = 3 the first three calls count 1, 2 and 3 and return 0; the fourth counts
        // 4 and returns 1.
        return ++attempts > row.failures ? 1 : 0;
    };
    // Of the three attempts only this one receives a mode and a delay, so it stores them before it
    // joins the shared counting.
    fake.WInitServiceMode = [&](int32_t handle, int32_t mode, int32_t delay) {
        modeArg.store(mode);
        delayArg.store(delay);
        return attempt(handle);
    };
    // The lambda captures by reference, so its copies here still count in the same variable.
    fake.WInitBurnInMode = attempt;
    fake.WSetZDKMode = attempt;
    std::atomic<int32_t> parity{-1}, baud{-1};
    fake.WComParity = [&](int32_t, int32_t value) {
        parity.store(value);
        return 1;
    };
    fake.WComConfigure = [&](int32_t, int32_t value) {
        baud.store(value);
        return 1;
    };

    connectThroughTick();

    // Three failures give four attempts, then the fixed list. The attempt is not repeated once it
    // has succeeded.
    EXPECT_EQ(calls(), joined(repeated(row.attempt, row.failures + 1), IdentifyAndRead));
    // The bar moves one step for each failed attempt and not for the successful one.
    EXPECT_EQ(ui().ConnectProgressBar->value(), row.failures);
    // This local hides the fixture's recorder of the same name, which is why the loops below go
    // through this->.
    std::vector<int> pauses;
    for (int pause : this->pauses.all())
        if (pause != 0)
            pauses.push_back(pause);
    EXPECT_EQ(pauses, row.pauses);
    // Checked on the unfiltered list, since a negative delay must not reach the sleep function
    // even though the row expects no pause.
    for (int pause : this->pauses.all())
        EXPECT_GE(pause, 0);
    // 7 is the port handle that SetUp puts into the session.
    EXPECT_EQ(handleArg.load(), 7);
    // In the other work modes WInitServiceMode is not called, and both values would still be -1.
    if (row.workMode == 1) {
        EXPECT_EQ(modeArg.load(), 1);
        EXPECT_EQ(delayArg.load(), row.delaySeconds);
    }
    EXPECT_EQ(parity.load(), 0);
    EXPECT_EQ(baud.load(), 115200);
    EXPECT_EQ(MobileConnected.load(), 1);
    EXPECT_EQ(InitThreadActive.load(), 0);
}

// Delays are in seconds and pauses in milliseconds, so 3 gives 3000. A delay of 0 or -4 gives no
// pause. 3000000 seconds would be 3000000000 ms, more than an int32_t holds, so the pause stops at
// INT32_MAX instead of turning negative. Service mode hands its delay to the library instead: a
// call that returns at once is followed by a pause of 100 ms, and one that took 120 ms by none.
INSTANTIATE_TEST_SUITE_P(
    Rows, WorkModeAttempts,
    ::testing::Values(
        // A failure at once (the line is gone) would otherwise spin the worker.
        AttemptRow{
            "ServiceModeFailingAtOncePausesACycle", 1, 3, 3, "WInitServiceMode", {100, 100, 100}},
        // A failure after the call's own offering time needs no pause of ours.
        AttemptRow{"ServiceModeSpendingItsDelayNoPause", 1, 3, 2, "WInitServiceMode", {}, 120},
        AttemptRow{"ServiceModeAtOnce", 1, 3, 0, "WInitServiceMode", {}},
        AttemptRow{"BurnInPausesDelay", 2, 3, 3, "WInitBurnInMode", {3000, 3000, 3000}},
        AttemptRow{"ZdkModePausesDelay", 3, 2, 2, "WSetZDKMode", {2000, 2000}},
        AttemptRow{"ModeFiveIsZdkMode", 5, 1, 2, "WSetZDKMode", {1000, 1000}},
        AttemptRow{"BurnInDelayZeroNoPause", 2, 0, 3, "WInitBurnInMode", {}},
        AttemptRow{"ZdkModeNegativeDelayNoPause", 3, -4, 2, "WSetZDKMode", {}},
        AttemptRow{"HugeDelayStaysPositive", 2, 3000000, 1, "WInitBurnInMode", {INT32_MAX}}),
    [](const auto &info) { return std::string(info.param.name); });

// A work mode of 0 or less never calls the library; the bar keeps stepping,
// starting over after 60, until the worker is told to stop.
struct IdleRow {
    const char *name;
    int32_t workMode;
    std::size_t cyclesBeforeStop;
    int barAtEnd;
};

void PrintTo(const IdleRow &row, std::ostream *out) {
    *out << row.name;
}

class IdleWorkMode : public PhoneTest, public ::testing::WithParamInterface<IdleRow> {};

// Since such a worker never ends by itself, the test stops it after an exact number of cycles. The
// gate holds it inside its last pause, so that it cannot start another cycle before the stop
// request is there.
TEST_P(IdleWorkMode, StepsWithoutCallsUntilStopped) {
    const IdleRow &row = GetParam();
    playConnectingPhone();
    WorkMode = row.workMode;
    // A delay of 5 seconds would show up as 5000 if it were used here; the pauses must stay at
    // 100.
    InitServiceModeDelay = 5;
    WorkerGate gate;
    // The worker is held in its last cycle's pause until the stop waits for it.
    pauses.after = [&](std::size_t number) {
        // The number counts from 1 and includes the pause just recorded, so with 4 cycles the
        // worker is held in its fourth pause.
        if (number == row.cyclesBeforeStop)
            gate.pass();
    };
    form->PollTimerTick();
    gate.awaitArrival();
    // This has to come before StopInitThread, which blocks this thread while it waits: afterwards
    // nobody could open the gate, and the worker would stay in it until the hang guard runs out.
    gate.releaseOnStopWait();
    form->StopInitThread(true);

    EXPECT_EQ(calls(), Calls{});
    // The full list is compared, so one cycle too many or a pause of another length fails.
    EXPECT_EQ(pauses.all(), std::vector<int>(row.cyclesBeforeStop, 100));
    EXPECT_EQ(ui().ConnectProgressBar->value(), row.barAtEnd);
    EXPECT_EQ(InitThreadActive.load(), 0);
    EXPECT_EQ(MobileConnected.load(), 0);
    // A stop that waits also gives up the worker object, which leaves the form free to start a new
    // one.
    EXPECT_EQ(form->InitThread, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, IdleWorkMode,
                         ::testing::Values(IdleRow{"ZeroFewCycles", 0, 4, 4},
                                           IdleRow{"MinusOneFewCycles", -1, 2, 2},
                                           IdleRow{"ReachesTheMaximum", 0, 60, 60},
                                           IdleRow{"StartsOverPastTheMaximum", 0, 61, 0},
                                           IdleRow{"KeepsSteppingAfterStartingOver", -1, 62, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// An unanswered ping is followed by a pause of 500 ms, the tenth one too: an answer to ping 10
// leaves 9 pauses, no answer at all leaves 10.
struct PingRow {
    const char *name;
    int answeredPing; // 0: none is answered
    int pings;
    int pausesOf500;
    bool connected;
};

void PrintTo(const PingRow &row, std::ostream *out) {
    *out << row.name;
}

class PingTable : public PhoneTest, public ::testing::WithParamInterface<PingRow> {};

// Checks both ends of the ping loop: an answer leads on to identification, and ten pings without
// one end the worker with the phone not connected.
TEST_P(PingTable, PingsUntilAnsweredOrTen) {
    const PingRow &row = GetParam();
    playConnectingPhone();
    std::atomic<int> pings{0};
    fake.WPingMobile = [&](int32_t) {
        const int ping = ++pings;
        // Later pings are answered as well, so a worker that went on pinging after the first
        // answer would show in the count and not as a lost phone.
        return row.answeredPing != 0 && ping >= row.answeredPing ? 1 : 0;
    };

    connectThroughTick();

    EXPECT_EQ(fake.count("WPingMobile"), row.pings);
    // The list holds nothing but the ping pauses, because the service-mode attempt of
    // playConnectingPhone succeeds at once.
    EXPECT_EQ(pauses.all(), std::vector<int>(static_cast<std::size_t>(row.pausesOf500), 500));
    EXPECT_EQ(MobileConnected.load(), row.connected ? 1 : 0);
    EXPECT_EQ(InitThreadActive.load(), 0);
    // A worker that gives up must not ask the phone for its identity.
    EXPECT_EQ(fake.count("WGetHardwareIdentification"), row.connected ? 1 : 0);
    EXPECT_EQ(ui().ActiveLabel->isVisibleTo(form.get()), row.connected);
    if (row.connected) {
        EXPECT_FALSE(ui().ConnectLabel->isVisibleTo(form.get()));
        EXPECT_FALSE(ui().ConnectProgressBar->isVisibleTo(form.get()));
    } else {
        // A worker that gives up leaves the connect text and the bar shown.
        EXPECT_TRUE(ui().ConnectLabel->isVisibleTo(form.get()));
        EXPECT_EQ(ui().ConnectLabel->text(), "Trying to connect to mobile with Boot-Strap-Loader");
        EXPECT_TRUE(ui().ConnectProgressBar->isVisibleTo(form.get()));
        EXPECT_EQ(ui().DescriptionStText->text(), "--");
        EXPECT_FALSE(ui().ReadButton->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PingTable,
                         ::testing::Values(PingRow{"FirstPing", 1, 1, 0, true},
                                           PingRow{"SecondPing", 2, 2, 1, true},
                                           PingRow{"TenthPing", 10, 10, 9, true},
                                           PingRow{"NoPing", 0, 10, 10, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// What the identity calls return, and what the five texts show.
// The identity calls a row fails.
enum FailingCalls { None = 0, HardwareId = 1, Information = 2, FlashSerial = 4 };

// The first half is what the phone answers and the QString half what the window must show for it.
// The values of a call that the row fails are never handed out.
struct IdentityRow {
    const char *name;
    int failing; // FailingCalls
    int32_t hardwareId;
    uint8_t version;
    std::string languageGroup; // copied without terminator when it fills the field
    std::string productName;
    uint32_t flashSerial;
    QString description, softwareVersion, languageText, productText, serialText;
};

void PrintTo(const IdentityRow &row, std::ostream *out) {
    *out << row.name;
}

class IdentityTable : public PhoneTest, public ::testing::WithParamInterface<IdentityRow> {};

// Each fake either fails without touching its output or fills it from the row, which shows how a
// failed call is kept apart from an answer of zeros.
TEST_P(IdentityTable, TextsInTheirControls) {
    const IdentityRow &row = GetParam();
    playConnectingPhone();
    fake.WGetHardwareIdentification = [&](int32_t, int32_t *id) {
        if (row.failing & HardwareId)
            return 0;
        *id = row.hardwareId;
        return 1;
    };
    fake.WGetMobileInformation = [&](int32_t, MobileInformation *info) {
        if (row.failing & Information)
            return 0;
        info->MobileSWVersion = row.version;
        // One byte more than the text takes the terminator along when there is room: "EU" copies 3
        // bytes. A text as long as the field is cut to the field's size and arrives without a
        // terminator, so the reader has to stop at the end of the field.
        std::memcpy(info->LanguageGroup, row.languageGroup.data(),
                    std::min(row.languageGroup.size() + 1, sizeof info->LanguageGroup));
        std::memcpy(info->ProductName, row.productName.data(),
                    std::min(row.productName.size() + 1, sizeof info->ProductName));
        return 1;
    };
    fake.WGetFlashSerialNumber = [&](int32_t, uint32_t *serial, uint32_t *) {
        if (row.failing & FlashSerial)
            return 0;
        *serial = row.flashSerial;
        return 1;
    };

    connectThroughTick();

    // Each text beside the caption that names it.
    EXPECT_EQ(ui().DescriptionStText->text(), row.description);
    EXPECT_EQ(ui().MobileSWVerStText->text(), row.softwareVersion);
    EXPECT_EQ(ui().LanguageGroupStText->text(), row.languageText);
    EXPECT_EQ(ui().ProductNameStText->text(), row.productText);
    EXPECT_EQ(ui().MobileHWIdStText->text(), row.serialText);
    // Identity calls only supply texts: even the row in which they all fail must end connected.
    EXPECT_EQ(MobileConnected.load(), 1);
}

// The hardware id is shown as a signed decimal, 0x2F0 as 752 and -7 as -7, while version and
// serial number are lower-case hexadecimal, 42 as 2a. 0xFFFFFFFF shows that the serial number is
// treated as unsigned. The byte e7 must become the character U+00E7, as in Latin-1; taken as UTF-8
// it would be invalid. An empty text stays empty and is not replaced by "--", which is kept for
// failed calls.
INSTANTIATE_TEST_SUITE_P(
    Rows, IdentityTable,
    ::testing::Values(IdentityRow{"Typical", None, 0x101, 42, "EU-West", "Kestrel", 0x12AB,
                                  "257, Kestrel K1", "2a", "EU-West", "Kestrel", "0x12ab"},
                      IdentityRow{"LaterModelAndLargeNumbers", None, 0x2F0, 255, "", "H",
                                  0xFFFFFFFFu, "752, Heron H2", "ff", "", "H", "0xffffffff"},
                      IdentityRow{"NegativeHardwareId", None, -7, 0, "x", "y", 1,
                                  "-7, Negative Nine", "0", "x", "y", "0x1"},
                      IdentityRow{"UnknownModel", None, 999, 1, "EU", "P", 16, "999, unknown model",
                                  "1", "EU", "P", "0x10"},
                      IdentityRow{"FullFieldsWithoutTerminator", None, 0x101, 16,
                                  std::string(16, 'L'), std::string(19, 'P'), 2, "257, Kestrel K1",
                                  "10", QString(16, QChar('L')), QString(19, QChar('P')), "0x2"},
                      IdentityRow{"Latin1Bytes", None, 0x101, 3, "Fran\xe7", "Caf\xe9", 3,
                                  "257, Kestrel K1", "3", QString::fromUtf8("Fran\u00e7"),
                                  QString::fromUtf8("Caf\u00e9"), "0x3"},
                      // A failed call shows "--" in its own texts only.
                      IdentityRow{"FailedHardwareId", HardwareId, 0x101, 42, "EU", "K", 0x12AB,
                                  "--", "2a", "EU", "K", "0x12ab"},
                      IdentityRow{"FailedInformation", Information, 0x101, 42, "EU", "K", 0x12AB,
                                  "257, Kestrel K1", "--", "--", "--", "0x12ab"},
                      IdentityRow{"FailedFlashSerial", FlashSerial, 0x101, 42, "EU", "K", 0x12AB,
                                  "257, Kestrel K1", "2a", "EU", "K", "--"},
                      IdentityRow{"AllFailedShowNone", HardwareId | Information | FlashSerial, 0, 0,
                                  "", "", 0, "--", "--", "--", "--", "--"}),
    [](const auto &info) { return std::string(info.param.name); });

class ConnectWorker : public PhoneTest {};

// A hardware id that the list lacks must not show the description of the
// phone identified before.
TEST_F(ConnectWorker, UnknownModelAfterAKnownOneIsNotShownAsTheOldOne) {
    playConnectingPhone();
    connectThroughTick();
    ASSERT_EQ(ui().DescriptionStText->text(), "257, Kestrel K1");

    // A connected phone that no longer answers is dropped by the next tick itself, without a
    // worker.
    fake.WPingMobile = [](int32_t) { return 0; };
    form->PollTimerTick(); // link lost
    ASSERT_EQ(MobileConnected.load(), 0);
    // The new worker needs its pings answered again, otherwise it would give up before it asks for
    // the id.
    fake.WPingMobile = [](int32_t) { return 1; };
    fake.WGetHardwareIdentification = [](int32_t, int32_t *id) {
        *id = 77;
        return 1;
    };
    connectThroughTick();
    EXPECT_EQ(ui().DescriptionStText->text(), "77, unknown model");
}

// The window at each stage of one connection; the phone buttons come on only
// once the worker's own library calls are over.
TEST_F(ConnectWorker, WindowStatesThroughTheConnection) {
    playConnectingPhone();
    // A leftover of an earlier worker and an earlier block transfer.
    ui().ConnectProgressBar->setValue(37);
    // The green text and the bar at 37 must both be gone at the first attempt; without them the
    // checks for black and 0 could pass on fresh controls.
    form->clientArea().setStatus("Reading Eelite Block...", QColor(0, 255, 0));

    // Each gate holds the worker inside a library call, so the window stands still while this
    // thread checks it.
    WorkerGate inAttempt, inIdentity;
    fake.WInitServiceMode = [&](int32_t, int32_t, int32_t) {
        inAttempt.pass();
        return 1;
    };
    fake.WGetHardwareIdentification = [&](int32_t, int32_t *id) {
        inIdentity.pass();
        *id = 0x101;
        return 1;
    };
    // The fake fills this during the call and the test checks it afterwards. The start values
    // differ from what is expected, so a call that never came fails the checks.
    struct AtReadPhone {
        bool onGuiThread = false;
        bool readEnabled = false, writeEnabled = false;
        QString description, serial, label;
        bool labelVisible = false;
        int32_t connected = -1, active = -1;
    } atRead;
    const auto guiThread = std::this_thread::get_id();
    fake.WGiveEeliteBlockVersionAndSize = [&](int32_t, int32_t, int32_t *size, int32_t *version) {
        // The block is read through a hand-over, so this call must run on the window's thread
        // although the worker asked for it.
        atRead.onGuiThread = std::this_thread::get_id() == guiThread;
        if (atRead.onGuiThread) { // widgets may only be read on their own thread
            atRead.readEnabled = ui().ReadButton->isEnabled();
            atRead.writeEnabled = ui().WriteButton->isEnabled();
            atRead.description = ui().DescriptionStText->text();
            atRead.serial = ui().MobileHWIdStText->text();
            atRead.label = ui().ConnectLabel->text();
            atRead.labelVisible = ui().ConnectLabel->isVisibleTo(form.get());
        }
        atRead.connected = MobileConnected.load();
        atRead.active = InitThreadActive.load();
        *size = 20;
        *version = 3;
        return 1;
    };

    form->PollTimerTick();
    // The flag is set by the time the tick returns, which keeps a second tick from starting
    // another worker.
    EXPECT_EQ(InitThreadActive.load(), 1);

    // While it waits, awaitArrival runs the hand-overs through which the worker changes the
    // window.
    inAttempt.awaitArrival();
    EXPECT_EQ(ui().ConnectLabel->text(), "Trying to connect to mobile with Boot-Strap-Loader");
    EXPECT_EQ(ui().ConnectLabel->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_TRUE(ui().ConnectLabel->isVisibleTo(form.get()));
    EXPECT_TRUE(ui().ConnectProgressBar->isVisibleTo(form.get()));
    // The first attempt is still being made, so no failure has moved the bar yet.
    EXPECT_EQ(ui().ConnectProgressBar->value(), 0);
    EXPECT_FALSE(ui().ActiveLabel->isVisibleTo(form.get()));
    inAttempt.release();

    inIdentity.awaitArrival();
    EXPECT_EQ(ui().ConnectLabel->text(), "Reading info...");
    EXPECT_EQ(ui().ConnectLabel->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_TRUE(ui().ActiveLabel->isVisibleTo(form.get()));
    EXPECT_FALSE(ui().ConnectProgressBar->isVisibleTo(form.get()));
    // The worker is inside a library call of its own here; an enabled button would let the user
    // start another one on the same line.
    EXPECT_FALSE(ui().ReadButton->isEnabled());
    EXPECT_FALSE(ui().WriteButton->isEnabled());
    EXPECT_EQ(ui().DescriptionStText->text(), "--");
    inIdentity.release();

    // Both gates are open now; the block read, and with it the capture above, happens during this
    // wait.
    runWorkerToEnd();
    EXPECT_TRUE(atRead.onGuiThread);
    EXPECT_TRUE(atRead.readEnabled);
    EXPECT_TRUE(atRead.writeEnabled);
    EXPECT_EQ(atRead.description, "257, Kestrel K1");
    EXPECT_EQ(atRead.serial, "0x12ab");
    EXPECT_EQ(atRead.label, "Reading Eelite Block...");
    EXPECT_TRUE(atRead.labelVisible);
    // Connected only after the block read, and never both flags clear.
    EXPECT_EQ(atRead.connected, 0);
    EXPECT_EQ(atRead.active, 1);
    EXPECT_EQ(MobileConnected.load(), 1);
    EXPECT_EQ(InitThreadActive.load(), 0);
    EXPECT_FALSE(ui().ConnectLabel->isVisibleTo(form.get()));
    EXPECT_EQ(ui().Edit1->text(), "513");
    // The last two bytes of the block, 19 and 20, give 19 + 20 * 256 = 5139.
    EXPECT_EQ(ui().Edit10->text(), "5139");
}

// A failed read at connection time holds the worker in its box; ticks meanwhile
// do nothing, and polling starts once the box is closed.
TEST_F(ConnectWorker, ReadFailureBoxHoldsTheConnection) {
    playConnectingPhone();
    fake.WReadEeliteBlock = [](int32_t, int32_t, int32_t *, int32_t *, uint8_t *) { return 0; };
    // The start values -1 and nullptr cannot match the expectations, so the test also fails if the
    // box never opened.
    int pingsDuringBox = -1;
    WorkerThread *workerDuringBox = nullptr;
    int32_t connectedDuringBox = -1;
    // Runs inside showMessage, as a timer tick would arrive while the user still looks at the box.
    dialogs->whileOpen = [&] {
        const int before = fake.count("WPingMobile");
        form->PollTimerTick();
        // A difference is taken because the connection itself has already pinged the phone.
        pingsDuringBox = fake.count("WPingMobile") - before;
        workerDuringBox = form->InitThread.get();
        connectedDuringBox = MobileConnected.load();
    };
    form->PollTimerTick();
    // Kept to show that the tick in the box neither replaced nor dropped this worker.
    WorkerThread *worker = form->InitThread.get();
    runWorkerToEnd();

    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "Error: Unable to read Eelite BlockId=67");
    EXPECT_EQ(pingsDuringBox, 0);
    EXPECT_EQ(workerDuringBox, worker);
    EXPECT_EQ(connectedDuringBox, 0);
    // The failed block read is reported but does not undo the connection.
    EXPECT_EQ(MobileConnected.load(), 1);

    // With the hook still set, a box opened by the tick below would run another tick inside
    // itself.
    dialogs->whileOpen = nullptr;
    const int before = fake.count("WPingMobile");
    form->PollTimerTick();
    EXPECT_EQ(fake.count("WPingMobile"), before + 1);
    // The count covers the whole test, so this also shows that the tick in the box read no
    // sensors.
    EXPECT_EQ(fake.count("WGetSensorData"), 1);
}

} // namespace
} // namespace vostrel
