// TFormMain: the tool's one window, a shell over the station. Its client area
// (ClientArea) lays out the controls and shows things through them; this part
// answers the connect sequence as its observer, runs the timer, the worker
// and the handlers, and asks the user. The phone operations and their rules
// live in the station, the block files in block/.
#pragma once

#include "phone/block_rules.h"
#include "phone/connect_sequence.h"
#include "phone/init_thread.h"
#include "phone/station.h"
#include "ports/serial_ports.h"
#include "ui/client_area.h"
#include "ui/sensor_history.h"
#include "ui/user_dialogs.h"

#include <QElapsedTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

class QTimer;

namespace vostrel {

class TFormMain : public QWidget, private ConnectObserver {
    Q_OBJECT

  public:
    // Builds the client area and sets the initial state, for the phone on the
    // station's port. Without dialogs, Qt's own message boxes and file
    // dialogs are used.
    explicit TFormMain(Station &station, QWidget *owner = nullptr,
                       std::unique_ptr<UserDialogs> dialogs = nullptr);
    ~TFormMain() override;

    // The names of the session's state that the handlers use.
    std::atomic<int32_t> &MobileConnected;
    std::atomic<int32_t> &InitThreadActive;
    PucWasRecord &PucWas;

    // The two file dialogs: their settings and the paths last chosen.
    TFileDialog ReadFileDialog;
    TFileDialog WriteFileDialog;

    // The current connection worker, or none. Created by the timer, destroyed
    // by the timer before the next one and by Exit.
    std::unique_ptr<WorkerThread> InitThread;
    // Stops a worker that still runs and waits for its end, running its
    // hand-overs meanwhile. With destroy, the object is destroyed too.
    void StopInitThread(bool destroy);

    // Event handlers.
    void ReadFileBtn();
    void WriteFileBtn();
    void ReadPhoneBtn();
    void WritePhoneBtn();
    void Exit();
    // The polling timer's tick.
    void PollTimerTick();

    // Methods no event calls directly.
    void ReadPhone();
    void WritePhone();
    void PucWas2Form();
    void Form2PucWas();

    // The controls, as the client area shows things through them.
    ClientArea &clientArea() const { return *area_; }
    // The readings of every tick, link losses and connections, for the
    // history window and the record on disk.
    SensorHistory &history() { return history_; }
    // Modal message box through the seam: the text, and the details beside it.
    void ShowMessage(const QString &text, const QString &details = QString());
    UserDialogs &dialogs() { return *dialogs_; }

    // Phone > Port...: the serial ports listed, and the one chosen used.
    void ChoosePort();
    // Keeps device as the port in the user's ports.conf and opens it instead
    // of the port open now: the worker and a connected phone end first, a new
    // worker starts on it. A port that does not open puts the old file and the
    // old port back. True when the port reaches device now.
    bool UsePort(const std::string &device);
    // Where the port list looks (a scratch tree in tests).
    PortScan &portScan() { return portScan_; }

  signals:
    // The result of the action under way so far, for the status bar; empty
    // when a new action begins.
    void resultTold(const QString &result);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    // A new action: the last one's result is over.
    void beginAction();
    // Adds part to the action's result: its outcome before what happened on
    // the way ("Eelite Block written; Backup: ...").
    enum class ResultPart { Outcome, OnTheWay };
    void tellResult(const QString &part, ResultPart kind = ResultPart::Outcome);
    // The search for the phone as the status line's tooltip tells it.
    void startSearchStatus();
    void updateSearchStatus();
    void endSearchStatus();
    // Starts a connection worker unless one runs.
    void startInitThread();
    // The connect sequence's reports, handed over to the GUI thread:
    // ShowConnecting, StepProgress, ShowReadingInfo and ShowIdentity.
    void connecting() override;
    void progressStep() override;
    void readingInfo() override;
    void identified() override;
    // Logs a failed transfer's line, shows its box and hides the status.
    void reportTransfer(TransferStep failed);
    // A block the rules kept, or could not keep: logged, and a failure told
    // once a run.
    void blockKept(const KeepOutcome &outcome);
    // After the connect-time read: a write pending for this phone keeps its
    // values in the fields; one pending for another phone is told.
    void offerPendingWrite();

    Station &station_;
    std::unique_ptr<UserDialogs> dialogs_;
    ClientArea *area_;
    QTimer *pollTimer_;
    SensorHistory history_;
    bool firstShown_ = false;
    bool backupFailureShown_ = false;
    QString actionResult_;
    PortScan portScan_;
    // A port chosen that did not open, and the old one neither: no worker
    // starts until another port is chosen.
    bool portLost_ = false;
    QTimer *searchTimer_ = nullptr;
    QElapsedTimer searchClock_;
    int searchAttempt_ = 0;
};

// The single main window; null before it is created and after it is gone.
extern TFormMain *FormMain;

} // namespace vostrel
