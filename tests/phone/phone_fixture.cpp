// The phone tests' fixture: global state reset, fake phone, recorded pauses.
#include "tests/phone/phone_fixture.h"

#include "phone/init_thread.h"
#include "phone/worker_thread.h"
#include "tests/support/scratch_journal.h"
#include "tests/ui/form_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <chrono>
#include <cstring>
#include <thread>

namespace vostrel::testing {

namespace {

using vostrel::testing::controlsOf;
// Only a guard against a hang: a worker is never meant to wait this long.
constexpr auto HangGuard = std::chrono::seconds(30);
} // namespace

// Stands in for a real box: it records the message with the state of the window and the log at
// that moment, then returns as if the user had closed it. The hook runs last, so it finds the
// message already in the list, and whatever it changes cannot alter the recorded state.
void RecordingDialogs::showMessage(QWidget *parent, const MessageText &message) {
    ShownMessage shown;
    shown.text = message.text;
    shown.details = message.details;
    // For a parent that is not the main window, the label's values keep their defaults.
    if (auto *window = dynamic_cast<TFormMain *>(parent)) {
        const QLabel *status = controlsOf(*window).ConnectLabel;
        shown.connectLabelVisible = status->isVisibleTo(window);
        shown.connectLabelText = status->text();
        shown.connectLabelColour = status->palette().color(QPalette::WindowText);
    }
    if (readLog)
        shown.lastLogText = readLog();
    messages.push_back(shown);
    if (whileOpen)
        whileOpen();
}

// Called in place of a real sleep, usually on the worker's thread. The hook gets the number of
// this pause, counted from 1.
void PauseLog::add(int milliseconds) {
    std::size_t number = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pauses_.push_back(milliseconds);
        number = pauses_.size();
    }
    // Called after the lock is released, since the hook may hold the worker in a gate for long,
    // and all() or size() would block on the mutex meanwhile.
    if (after)
        after(number);
}

// Returns a copy made under the lock, because a worker may still be adding pauses.
std::vector<int> PauseLog::all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_;
}

std::size_t PauseLog::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pauses_.size();
}

// Holds the calling worker until release, or until the window's thread waits in the hand-over
// queue if releaseOnStopWait was chosen. The hang guard also ends the hold, without recording a
// failure.
void WorkerGate::pass() {
    // Set before the notification, so that a thread woken by it already sees the arrival.
    arrived_.store(true);
    HandOverQueue::instance().notifyAll();
    const auto deadline = std::chrono::steady_clock::now() + HangGuard;
    while (!released_.load() &&
           !(releaseOnWait_.load() && HandOverQueue::instance().guiWaiting()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WorkerGate::awaitArrival() {
    // Runs hand-overs as the wait of Exit does, but fails the test rather than
    // hanging when the worker never comes.
    const auto deadline = std::chrono::steady_clock::now() + HangGuard;
    while (!arrived_.load()) {
        // A worker waiting for a hand-over could not get to the gate unless this thread ran it.
        HandOverQueue::instance().runPending();
        if (std::chrono::steady_clock::now() > deadline) {
            // ADD_FAILURE does not end the test, so the caller goes on after the return.
            ADD_FAILURE() << "the worker never reached the gate";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Bytes 1 to 20. Read in pairs, low byte first, they give a different number for each field, 513
// and 1027 up to 5139, so mixed-up fields are noticed.
std::array<uint8_t, 20> countingBlock() {
    std::array<uint8_t, 20> block{};
    for (int i = 0; i < 20; ++i)
        block[i] = static_cast<uint8_t>(i + 1);
    return block;
}

// The session and the sleep hook are prepared before the form is built, so the form and its
// workers start with the test's values.
void PhoneTest::SetUp() {
    session.InitServiceModeDelay = 0;
    session.SensorsUpdateDelay = 0; // no real ticks: the tests call the handler
    session.PortHandle = 7;
    // The transfers as the phone operations themselves are: the read-back of
    // a write has tests of its own.
    session.VerifyWrite = false;
    session.SupportedMobiles = TestModels;
    session.LogLine = [this](const char *line) {
        // Lines can come from the worker's thread while the test reads the log.
        std::lock_guard<std::mutex> lock(logMutex_);
        log_ += line;
    };
    // Pauses are recorded and not slept, so a row with 3000 ms costs no time.
    WorkerSleep = [this](int milliseconds) { pauses.add(milliseconds); };
    station.useJournal(vsttest::scratchJournal(dataFolder));

    auto recording = std::make_unique<RecordingDialogs>();
    // The form takes ownership below, so the plain pointer is taken first; it is valid only as
    // long as the form lives.
    dialogs = recording.get();
    dialogs->readLog = [this] { return logText(); };
    form = std::make_unique<TFormMain>(station, nullptr, std::move(recording));
    const auto block = countingBlock();
    phoneBlock.assign(block.begin(), block.end());
}

void PhoneTest::TearDown() {
    // This comes first because a worker that is still running may use the hooks cleared below.
    form.reset(); // stops and awaits a worker that still runs
    WorkerSleep = nullptr;
    WorkerCheckpoint = nullptr;
}

// Every call succeeds and describes one known phone. Tests call this first and then replace single
// entries, since the last assignment counts.
void PhoneTest::playConnectingPhone() {
    fake.WInitServiceMode = [](int32_t, int32_t, int32_t) { return 1; };
    fake.WInitBurnInMode = [](int32_t) { return 1; };
    fake.WSetZDKMode = [](int32_t) { return 1; };
    fake.WComParity = [](int32_t, int32_t) { return 1; };
    fake.WComConfigure = [](int32_t, int32_t) { return 1; };
    fake.WPingMobile = [](int32_t) { return 1; };
    fake.WGetHardwareIdentification = [](int32_t, int32_t *id) {
        *id = 0x101;
        return 1;
    };
    fake.WGetMobileInformation = [](int32_t, MobileInformation *info) {
        info->MobileSWVersion = 42;
        std::strcpy(info->LanguageGroup, "EU-West");
        std::strcpy(info->ProductName, "Kestrel");
        return 1;
    };
    // The second number differs from the first, so a text made from the wrong one would not read
    // 0x12ab.
    fake.WGetFlashSerialNumber = [](int32_t, uint32_t *serial, uint32_t *second) {
        *serial = 0x12AB;
        *second = 0xDEAD;
        return 1;
    };
    // Size and version are read at the time of the call, so a test can change them after this
    // setup.
    fake.WGiveEeliteBlockVersionAndSize = [this](int32_t, int32_t, int32_t *size,
                                                 int32_t *version) {
        *size = phoneBlockSize.load();
        *version = phoneBlockVersion.load();
        return 1;
    };
    fake.WReadEeliteBlock = [this](int32_t, int32_t, int32_t *, int32_t *, uint8_t *data) {
        std::memcpy(data, phoneBlock.data(), phoneBlock.size());
        return 1;
    };
    fake.WDeleteEeliteDataBlock = [](int32_t, int32_t) { return 1; };
    // Keeps what was sent for later checks. It copies 20 bytes whatever the size argument says, so
    // data must point to at least that many.
    fake.WWriteEeliteBlock = [this](int32_t, int32_t, int32_t size, int32_t version,
                                    const uint8_t *data) {
        writtenSize.store(size);
        writtenVersion.store(version);
        writtenBlock.assign(data, data + 20);
        return 1;
    };
    fake.WMobileOff = [](int32_t) { return 1; };
}

void PhoneTest::connectThroughTick() {
    form->PollTimerTick();
    runWorkerToEnd();
}

// Waits for the worker on the window's thread, which also runs its hand-overs. A failed assertion
// leaves only this function, not the test that called it.
void PhoneTest::runWorkerToEnd() {
    ASSERT_NE(form->InitThread, nullptr);
    form->InitThread->WaitFor();
}

std::string PhoneTest::logText() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
}

std::vector<QString> PhoneTest::fieldTexts() const {
    std::vector<QString> texts;
    for (int i = 0; i < 10; ++i)
        texts.push_back(ui().field(i)->text());
    return texts;
}

} // namespace vostrel::testing
