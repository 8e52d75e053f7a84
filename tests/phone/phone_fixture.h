// Shared set-up for the connection, polling and block-transfer tests: a fake
// library that plays a phone, a window whose message boxes are recorded, a
// worker sleep that records pauses instead of sleeping, and a gate that holds
// the worker at a chosen point until the GUI side lets it go.
#pragma once

#include "link/zdk_api.h"
#include "tests/support/fake_zdk.h"
#include "tests/support/scratch_dir.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"
#include "ui/user_dialogs.h"

#include <QColor>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vostrel::testing {

using vsttest::ScratchDir;

// What a message box saw when it opened.
struct ShownMessage {
    QString text;
    QString details;
    bool connectLabelVisible = false;
    QString connectLabelText;
    QColor connectLabelColour;
    std::string lastLogText; // the log as it stood when the box opened
};

// Message boxes and file dialogs answered by the test. A message box can run
// a callback while it is "open", e.g. a nested event loop or a timer tick.
class RecordingDialogs final : public UserDialogs {
  public:
    using UserDialogs::showMessage;
    void showMessage(QWidget *parent, const MessageText &message) override;
    std::optional<std::string> choosePort(QWidget *, const PortListing &,
                                          const QString &) override {
        return std::nullopt;
    }
    std::optional<QString> runFileDialog(QWidget *, const FileDialogSettings &) override {
        return std::nullopt;
    }
    bool confirm(QWidget *, const QString &text) override {
        questions.push_back(text);
        return confirmAnswer;
    }

    std::vector<ShownMessage> messages;
    std::vector<QString> questions;
    bool confirmAnswer = false;
    std::function<void()> whileOpen;
    std::function<std::string()> readLog;
};

// The worker's pauses, recorded on the worker thread.
class PauseLog {
  public:
    void add(int milliseconds);
    std::vector<int> all() const;
    std::size_t size() const;
    // Called after a pause is recorded, with its 1-based number, on the worker.
    std::function<void(std::size_t number)> after;

  private:
    mutable std::mutex mutex_;
    std::vector<int> pauses_;
};

// Holds the worker thread at one point. The worker calls pass(); the GUI side
// runs hand-overs until the worker has arrived, then either releases it or
// lets it go only once a stop request waits for the worker's end.
class WorkerGate {
  public:
    // Worker side. Returns once released; gives up after a long hang guard.
    void pass();
    // GUI side: runs hand-overs until the worker is at the gate (a failure of
    // the test, not a hang, when it never comes).
    void awaitArrival();
    void release() { released_.store(true); }
    // The worker is let go as soon as the GUI thread waits for it to end.
    void releaseOnStopWait() { releaseOnWait_.store(true); }
    bool arrived() const { return arrived_.load(); }

  private:
    std::atomic<bool> arrived_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> releaseOnWait_{false};
};

inline const SupportedMobile TestModels[] = {
    {0x101, "Kestrel K1"}, {0x2F0, "Heron H2"}, {-7, "Negative Nine"}, {0, nullptr}};

// A known block of twenty bytes 1..20: words 513, 1027, ... in the fields.
std::array<uint8_t, 20> countingBlock();

class PhoneTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The fake answers as a phone in service mode: every attempt succeeds, the
    // first ping is answered, identity 0x101 / 42 / "EU-West" / "Kestrel" /
    // 0x12AB, block 67 of size 20 and version 3 holding countingBlock().
    void playConnectingPhone();
    // Starts a worker through the tick and runs hand-overs until it has ended.
    void connectThroughTick();
    // Runs hand-overs until the current worker has ended (no stop request).
    void runWorkerToEnd();
    // What the session wrote to its log so far.
    std::string logText();
    std::vector<QString> fieldTexts() const;
    // The window's controls, found as a user finds them.
    FormControls ui() const { return controlsOf(*form); }
    // Calls made since the last clearCalls(), without the fake's bookkeeping.
    std::vector<std::string> calls() const { return fake.calls(); }

    // A fresh station each test (bound to the fake, keeping no backups, its
    // journal in the test's own folder); the names below are its session's
    // state under the names the window and the worker give it.
    ScratchDir dataFolder{"vst-phone-test"};
    Station station;
    PhoneSession &session = station.session();
    std::atomic<int32_t> &MobileConnected = session.MobileConnected;
    std::atomic<int32_t> &InitThreadActive = session.InitThreadActive;
    int32_t &WorkMode = session.WorkMode;
    int32_t &InitServiceModeDelay = session.InitServiceModeDelay;
    int32_t &BaudRate = session.BaudRate;
    PucWasRecord &PucWas = session.PucWas;
    int32_t &EeliteBlockSize = session.EeliteBlockSize;
    int32_t &EeliteBlockVersion = session.EeliteBlockVersion;

    FakeZdk fake{session.Zdk};
    PauseLog pauses;
    RecordingDialogs *dialogs = nullptr;
    std::unique_ptr<TFormMain> form;

    std::vector<uint8_t> phoneBlock;
    std::atomic<int32_t> phoneBlockVersion{3};
    std::atomic<int32_t> phoneBlockSize{20};
    std::vector<uint8_t> writtenBlock;
    std::atomic<int32_t> writtenSize{-1};
    std::atomic<int32_t> writtenVersion{-1};

  private:
    std::mutex logMutex_;
    std::string log_; // the lines of failed transfers, as the log gets them
};

} // namespace vostrel::testing
