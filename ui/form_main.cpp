// Construction of the main window: the window itself, its client area, the
// timer and the wiring of events to handlers; and Exit.
#include "ui/form_main.h"

#include "ui/window_icon.h"

#include <QCoreApplication>
#include <QIcon>
#include <QTimer>

namespace vostrel {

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

void TFormMain::Exit() {
    StopInitThread(true);
    station_.switchOff();
    QCoreApplication::quit();
}

} // namespace vostrel
