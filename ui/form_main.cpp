// Construction of the main window: the window itself, its client area, the
// timer and the wiring of events to handlers; the journal opened after the
// first paint and the shop's state; closing, and Exit.
#include "ui/form_main.h"

#include "ui/window_icon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QTimer>
#include <mutex>
#include <vector>

namespace vostrel {

// Carries the shop link's reports (made on its own thread) to the window,
// for as long as there is one: the window clears target before it goes.
// The shop link's state changes, handed from the link's thread to the
// window's under the mutex. The queued call that wakes the window carries
// nothing of its own and goes to a plain receiver (no event filter of ours
// looks at it), so that every hand-over is the mutex's.
struct ShopStatusRelay {
    std::mutex mutex;
    QObject *target = nullptr;
    std::vector<ShopStatus> changes;
};

ShopStatusReceiver::ShopStatusReceiver(std::function<void()> take, QObject *parent)
    : QObject(parent), take_(std::move(take)) {}

void ShopStatusReceiver::takeChanges() {
    take_();
}

TFormMain *FormMain = nullptr;

TFormMain::TFormMain(Station &station, QWidget *owner, std::unique_ptr<UserDialogs> dialogs)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      MobileConnected(station.session().MobileConnected),
      InitThreadActive(station.session().InitThreadActive), PucWas(station.session().PucWas),
      ReadFileDialog({FileDialogSettings::Kind::Open, QStringLiteral("Block File To Read"),
                      QStringLiteral("Block files|*.blk"), QStringLiteral("*.blk"), QString()}),
      WriteFileDialog({FileDialogSettings::Kind::Save, QStringLiteral("Block File To Write"),
                       QStringLiteral("Block files|*.blk"), QStringLiteral("*.blk"),
                       QStringLiteral("Current.blk")}),
      station_(station), dialogs_(dialogs ? std::move(dialogs) : makeQtUserDialogs()) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Vostrel Sensors Tool v1.1"));
    move(231, 112);
    area_ = new ClientArea(*this);

    setWindowIcon(toolIcon());

    pollTimer_ = new QTimer(this);
    pollTimer_->setObjectName(QStringLiteral("AllTimer"));
    searchTimer_ = new QTimer(this);
    searchTimer_->setInterval(1000);
    connect(searchTimer_, &QTimer::timeout, this, &TFormMain::updateSearchStatus);
    portScan_.lockDirectory = lockDirectoryFromEnvironment();

    connect(area_, &ClientArea::readFileClicked, this, &TFormMain::ReadFileBtn);
    connect(area_, &ClientArea::writeFileClicked, this, &TFormMain::WriteFileBtn);
    connect(area_, &ClientArea::readPhoneClicked, this, &TFormMain::ReadPhoneBtn);
    connect(area_, &ClientArea::writePhoneClicked, this, &TFormMain::WritePhoneBtn);
    connect(area_, &ClientArea::exitClicked, this, &TFormMain::Exit);
    connect(pollTimer_, &QTimer::timeout, this, &TFormMain::PollTimerTick);

    station_.blocks().onKept = [this](BlockKind, const KeepOutcome &outcome) {
        blockKept(outcome);
    };
    station_.blocks().onRecorded = [this](const JournalEntry &entry, const JournalWrite &result) {
        recorded(entry, result);
    };
    station_.onJournalOpened = [this](Journal &journal) { journalOpened(journal); };

    // Unsent records go to the shop database every minute; never waited on.
    shopSyncTimer_ = new QTimer(this);
    shopSyncTimer_->setObjectName(QStringLiteral("ShopSyncTimer"));
    shopSyncTimer_->setInterval(ShopSyncIntervalMs);
    connect(shopSyncTimer_, &QTimer::timeout, this, [this] {
        if (Journal *journal = station_.openJournal())
            journal->startSync();
    });

    // The product is a signed 32-bit value; an interval of zero or less means
    // no ticks at all (Qt would otherwise tick on every pass of the loop).
    const int64_t interval = static_cast<int64_t>(station_.session().SensorsUpdateDelay) * 1000;
    const int32_t interval32 = static_cast<int32_t>(static_cast<uint32_t>(interval));
    pollTimer_->setInterval(interval32 > 0 ? interval32 : 0);
    history_.tickInterval = std::chrono::milliseconds(interval32 > 0 ? interval32 : 0);
    if (interval32 > 0)
        pollTimer_->start();
}

TFormMain::~TFormMain() {
    // The worker's hand-overs need this window; it must end first.
    StopInitThread(true);
    station_.blocks().onKept = nullptr;
    station_.blocks().onRecorded = nullptr;
    station_.onJournalOpened = nullptr;
    if (shopRelay_) {
        std::lock_guard<std::mutex> lock(shopRelay_->mutex);
        shopRelay_->target = nullptr;
    }
    if (FormMain == this)
        FormMain = nullptr;
}

void TFormMain::beginAction() {
    actionResult_.clear();
    emit resultTold(actionResult_);
}

void TFormMain::tellResult(const QString &part, ResultPart kind) {
    const QString joint = actionResult_.isEmpty() ? QString() : QStringLiteral("; ");
    // The action's own outcome first, where a cut line still shows it.
    actionResult_ =
        kind == ResultPart::Outcome ? part + joint + actionResult_ : actionResult_ + joint + part;
    emit resultTold(actionResult_);
}

void TFormMain::ShowMessage(const QString &text, const QString &details) {
    dialogs_->showMessage(this, MessageText{text, details});
}

void TFormMain::StopInitThread(bool destroy) {
    if (!InitThread)
        return;
    InitThread->Terminate();
    InitThread->WaitFor();
    if (destroy)
        InitThread.reset();
}

void TFormMain::paintEvent(QPaintEvent *event) {
    QWidget::paintEvent(event);
    // The journal (and Qt SQL's driver) is loaded only once the window is
    // there to see, unless a phone needs it sooner.
    if (!firstPainted_) {
        firstPainted_ = true;
        QTimer::singleShot(0, this, &TFormMain::openJournal);
    }
}

void TFormMain::openJournal() {
    if (station_.hasJournal())
        station_.journal();
}

void TFormMain::journalOpened(Journal &journal) {
    const OpenReport &report = journal.openReport();
    if (!report.movedAside.isEmpty())
        tell(QStringLiteral("The calibration journal %1 was damaged: it was moved aside to %2, "
                            "and a new one was made.")
                 .arg(journal.path(), report.movedAside));
    if (report.error.failed())
        tell(QStringLiteral("The calibration journal cannot be used: %1. Write Phone is refused "
                            "until it can.")
                 .arg(report.error.text));
    if (report.created && report.imported > 0)
        station_.session().log(QStringLiteral("Calibration journal %1 made, %2 backups indexed\n")
                                   .arg(journal.path())
                                   .arg(report.imported)
                                   .toLocal8Bit()
                                   .constData());
    shopRelay_ = std::make_shared<ShopStatusRelay>();
    shopRelay_->target = new ShopStatusReceiver([this] { takeShopStatusChanges(); }, this);
    journal.onShopStatusChanged([relay = shopRelay_](const ShopStatus &status) {
        std::lock_guard<std::mutex> lock(relay->mutex);
        if (relay->target == nullptr)
            return;
        relay->changes.push_back(status);
        QMetaObject::invokeMethod(relay->target, "takeChanges", Qt::QueuedConnection);
    });
    journal.startSync();
    if (journal.shopStatus().state != ShopStatus::State::Off)
        shopSyncTimer_->start();
    if (journal.shopStatus().state == ShopStatus::State::Refused)
        shopStatusChanged(journal.shopStatus());
}

void TFormMain::takeShopStatusChanges() {
    std::vector<ShopStatus> changes;
    if (shopRelay_) {
        std::lock_guard<std::mutex> lock(shopRelay_->mutex);
        changes.swap(shopRelay_->changes);
    }
    for (const ShopStatus &status : changes)
        shopStatusChanged(status);
}

void TFormMain::shopStatusChanged(const ShopStatus &status) {
    const QString message = status.message();
    if (!message.isEmpty())
        tell(message);
}

void TFormMain::tell(const QString &text) {
    station_.session().log((text + QLatin1Char('\n')).toLocal8Bit().constData());
    emit resultShown(text);
}

void TFormMain::setLastingMark(const QString &text) {
    if (text == lastingMark_)
        return;
    lastingMark_ = text;
    emit lastingMarkChanged(text);
}

bool TFormMain::mayClose() {
    return lastingMark_.isEmpty() ||
           dialogs_->confirm(this, QStringLiteral("A write to the connected phone did not "
                                                  "finish: its block 67 may be erased, and the "
                                                  "fields hold the values meant for it.\n\nClose "
                                                  "the window anyway?"));
}

void TFormMain::closeEvent(QCloseEvent *event) {
    if (!mayClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TFormMain::Exit() {
    if (!mayClose())
        return;
    StopInitThread(true);
    station_.switchOff();
    QCoreApplication::quit();
}

} // namespace vostrel
