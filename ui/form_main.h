// TFormMain: the tool's one window, a shell over the station. Its client area
// (ClientArea) lays out the controls and shows things through them; this part
// answers the connect sequence as its observer, runs the timer, the worker
// and the handlers, and asks the user. The phone operations and their rules
// live in the station, the block files in block/, the calibration journal in
// journal/ (opened once the window has painted). What lasts beyond a box (a
// write that did not finish, the journal's and the shop's state) is told
// through two signals, which the main window shows in its status bar.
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
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace vostrel {

struct ShopStatusRelay;

// Where the shop link's thread wakes the window: a plain object, which no
// event filter of the window's looks at.
class ShopStatusReceiver final : public QObject {
    Q_OBJECT

  public:
    ShopStatusReceiver(std::function<void()> take, QObject *parent);
    Q_INVOKABLE void takeChanges();

  private:
    std::function<void()> take_;
};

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
    // Writes the fields under the block rules; consent as the user gave it.
    void WritePhone(WriteConsent consent = {});
    void PucWas2Form();
    void Form2PucWas();

    // A block put into the fields (from the history, say), to be written
    // with Write Phone as usual.
    void putInFields(const PucWasRecord &block);
    // The block the fields give now, as Form2PucWas makes it.
    PucWasRecord fieldsBlock() const;
    // The lasting mark: set while the connected phone's block may be erased
    // (a write to it did not finish); empty otherwise.
    const QString &lastingMark() const { return lastingMark_; }
    // Asks first when the connected phone has a write pending; true to
    // close.
    bool mayClose();
    // Opens the calibration journal now when it is not open yet.
    void openJournal();

    // The controls, as the client area shows things through them.
    ClientArea &clientArea() const { return *area_; }
    // The readings of every tick, link losses and connections, for the
    // history window and the record on disk.
    SensorHistory &history() { return history_; }
    // Modal message box through the seam: the text, and the details beside it.
    void ShowMessage(const QString &text, const QString &details = QString());
    UserDialogs &dialogs() { return *dialogs_; }

    // How often unsent records are sent to the shop database.
    static constexpr int ShopSyncIntervalMs = 60000;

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
    // The lasting mark changed (empty: none).
    void lastingMarkChanged(const QString &text);
    // Something worth a line beyond the log: the journal's or the shop's
    // state, a record that could not be stored.
    void resultShown(const QString &text);
    // The result of the action under way so far, for the status bar; empty
    // when a new action begins.
    void resultTold(const QString &result);

  protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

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
    // Logs a failed transfer's line, shows its box (with the reason, when
    // there is one) and hides the status.
    void reportTransfer(TransferStep failed, const std::string &reason = {});
    // A block the rules kept, or could not keep: logged, and a failure told
    // once a run.
    void blockKept(const KeepOutcome &outcome);
    // After the connect-time read: a write pending for this phone keeps its
    // values in the fields, says so and sets the lasting mark. True when one
    // was pending.
    bool offerPendingWrite();
    // After the connect-time read: an erased block is told, with the newest
    // block of this phone the journal knows, which may be put in the fields.
    void offerErasedRestore();
    // Told of each journal record; what failed is logged and shown.
    void recorded(const JournalEntry &entry, const JournalWrite &result);
    void journalOpened(Journal &journal);
    void shopStatusChanged(const ShopStatus &status);
    // Tells the shop link's state changes handed over so far, in order.
    void takeShopStatusChanges();
    // A line for the log and the status bar.
    void tell(const QString &text);
    void setLastingMark(const QString &text);

    Station &station_;
    std::unique_ptr<UserDialogs> dialogs_;
    ClientArea *area_;
    QTimer *pollTimer_;
    SensorHistory history_;
    QTimer *shopSyncTimer_;
    std::shared_ptr<ShopStatusRelay> shopRelay_;
    QString lastingMark_;
    bool firstShown_ = false;
    bool firstPainted_ = false;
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
