// The window's side of the phone: the timer's tick (start a worker, poll, drop
// a lost link), what the connect sequence reports, and the Read Phone and Write
// Phone shells over the block transfers.
#include "block/field_notes.h"
#include "phone/phone_poll.h"
#include "phone/phone_texts.h"
#include "ui/form_main.h"
#include "ui/window_place.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <limits>

namespace vostrel {

void TFormMain::AllTimerTimer() {
    // Every tick is a sample of the history, with readings or without.
    if (MobileConnected.load() == 0) {
        History.recordTick(std::nullopt);
        startInitThread();
        return;
    }

    const PollResult poll = station_.poll();
    if (poll.answered) {
        History.recordTick(poll.sensorsRead ? std::optional<SensorData>(poll.readings)
                                            : std::nullopt);
        // A failed sensor read shows no readings, while "Active" stays: the
        // phone answered its ping.
        QLabel *const texts[ReadingCount] = {VBattMiddleStText, VBattMaxStText, VBattMinStText,
                                             BattTempStText,    EnvTempStText,  VCXOTempStText};
        for (int r = 0; r < ReadingCount; ++r) {
            const Reading &reading = Readings[r];
            const double value = poll.sensorsRead ? poll.readings.*reading.member
                                                  : std::numeric_limits<double>::quiet_NaN();
            SetStaticText(texts[r], QString::fromStdString(formatReading(value, reading.unit)));
        }
        return;
    }

    ActiveLabel->hide();
    ReadButton->setEnabled(false);
    WriteButton->setEnabled(false);
    for (QLabel *text : {MobileSWVerStText, ProductNameStText, LanguageGroupStText,
                         MobileHWIdStText, DescriptionStText, VBattMiddleStText, VBattMaxStText,
                         VBattMinStText, BattTempStText, EnvTempStText, VCXOTempStText})
        SetStaticText(text, QStringLiteral("--"));
    station_.dropConnection();
    History.recordMark(LinkEvent::Lost);
    History.recordTick(std::nullopt);
    // The phone is looked for again at once, not a whole interval later.
    startInitThread();
}

void TFormMain::startInitThread() {
    if (InitThreadActive.load() != 0)
        return;
    InitThreadActive.store(1);
    InitThread.reset(); // the earlier worker has finished its run
    InitThread = std::make_unique<TVostrelInitThread>(false, station_.session(),
                                                      static_cast<ConnectObserver &>(*this));
}

void TFormMain::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The window's own place stands where it fits the screen; otherwise the
    // least move that brings all of it, frame included, onto the screen. In
    // the main window with its menu bar, that window is the one placed.
    if (!firstShown_ && isWindow())
        moveOntoScreen(*this);
    // The first attempt starts as the window appears, not one interval later;
    // without ticks there are no attempts at all.
    if (!firstShown_ && AllTimer->isActive())
        QTimer::singleShot(0, this, &TFormMain::AllTimerTimer);
    firstShown_ = true;
}

// ShowConnecting
void TFormMain::connecting() {
    ConnectProgressBar->setValue(0);
    SetConnectLabel(QStringLiteral("Trying to connect to mobile with Boot-Strap-Loader"),
                    QColor(0, 0, 0));
    ConnectLabel->show();
    ConnectProgressBar->show();
    ConnectLabel->repaint();
    ConnectProgressBar->repaint();
}

// StepProgress
void TFormMain::progressStep() {
    StepConnectProgress();
}

// ShowReadingInfo
void TFormMain::readingInfo() {
    SetConnectLabel(QStringLiteral("Reading info..."), QColor(0, 255, 0));
    repaint();
    ActiveLabel->show();
    ConnectProgressBar->hide();
    // The phone buttons stay disabled until the worker's library calls are
    // over, so that a block transfer never overlaps them.
}

// ShowIdentity
void TFormMain::identified() {
    const IdentityTexts &identity = station_.session().Identity;
    SetStaticText(DescriptionStText, QString::fromStdString(identity.description));
    SetStaticText(MobileSWVerStText, QString::fromStdString(identity.softwareVersion));
    SetStaticText(LanguageGroupStText, QString::fromLatin1(identity.languageGroup.c_str()));
    SetStaticText(ProductNameStText, QString::fromLatin1(identity.productName.c_str()));
    SetStaticText(MobileHWIdStText, QString::fromStdString(identity.flashSerial));
    ConnectLabel->hide();
    ReadButton->setEnabled(true);
    WriteButton->setEnabled(true);
    History.recordMark(LinkEvent::Connected);
    ReadPhone();
    offerPendingWrite();
}

void TFormMain::offerPendingWrite() {
    const PendingAtConnect pending = station_.blocks().pendingAtConnect();
    switch (pending.kind) {
    case PendingAtConnect::Kind::None:
        return;
    case PendingAtConnect::Kind::ThisPhone:
        // The phone's block was read (and kept); the fields keep the values
        // that did not reach it.
        PucWas = station_.session().Pending->record;
        PucWas2Form();
        ShowMessage(QStringLiteral("Error: The last Write Phone to this phone did not finish: the "
                                   "fields keep the values meant for it; press Write Phone to "
                                   "finish it."));
        return;
    case PendingAtConnect::Kind::OtherPhone: {
        const QString serial = pending.serial
                                   ? QString::fromStdString(formatFlashSerial(*pending.serial))
                                   : QStringLiteral("of unknown serial number");
        const QString kept = pending.keptIn ? QString::fromStdString(*pending.keptIn)
                                            : QStringLiteral("no backup (backups are off)");
        ShowMessage(QStringLiteral("Error: The last Write Phone to the phone %1 did not finish; "
                                   "nothing was written to this phone. The values for %1 are kept "
                                   "in %2.")
                        .arg(serial, kept));
        return;
    }
    }
}

void TFormMain::blockKept(const KeepOutcome &outcome) {
    PhoneSession &session = station_.session();
    if (outcome.result == KeepOutcome::Result::Kept) {
        session.log(("Backup: " + outcome.where + "\n").c_str());
    } else if (outcome.result == KeepOutcome::Result::NotKept) {
        session.log(("Backup failed: " + outcome.why + "\n").c_str());
        // Once a run: the operation itself goes on.
        if (!backupFailureShown_) {
            backupFailureShown_ = true;
            ShowMessage(QStringLiteral("Error: A backup of block 67 could not be saved: %1")
                            .arg(QString::fromStdString(outcome.why)));
        }
    }
}

void TFormMain::ReadPhoneBtn() {
    ReadPhone();
}

void TFormMain::WritePhoneBtn() {
    // A field that does not plainly hold a word writes something other than
    // it shows: the user is asked first, and No writes nothing.
    const std::array<FieldNote, PucWasWordCount> notes = fieldNotes(fieldTexts());
    QStringList marked;
    for (int i = 0; i < PucWasWordCount; ++i)
        if (notes[i].marked)
            marked << QStringLiteral("%1 (word %2): \"%3\" gives %4")
                          .arg(QString::fromLatin1(RecordFields[i].name),
                               QString::fromStdString(fieldOffset(i)), field(i)->text().left(40))
                          .arg(notes[i].word);
    if (!marked.isEmpty() &&
        !dialogs_->confirm(this, marked.join(QLatin1Char('\n')) +
                                     QStringLiteral("\n\nWrite these values to the phone?")))
        return;
    WritePhone();
}

void TFormMain::showTransferStatus(const char *text) {
    SetConnectLabel(QString::fromLatin1(text), QColor(0, 255, 0));
    ConnectLabel->show();
    repaint();
}

void TFormMain::reportTransfer(TransferStep failed) {
    const TransferFailure failure = transferFailure(failed);
    station_.session().log(failure.logLine);
    ShowMessage(QString::fromLatin1(failure.message));
    ConnectLabel->hide();
}

void TFormMain::ReadPhone() {
    showTransferStatus("Reading Eelite Block...");
    if (const TransferStep failed = station_.blocks().read(); failed != TransferStep::Done) {
        reportTransfer(failed);
        return;
    }
    PucWas2Form();
    ConnectLabel->hide();
}

void TFormMain::WritePhone() {
    showTransferStatus("Writing Eelite Block...");
    const WriteOutcome outcome = station_.blocks().write([this] {
        Form2PucWas();
        return PucWas;
    });
    if (outcome.step != TransferStep::Done) {
        reportTransfer(outcome.step);
        return;
    }
    if (!station_.session().VerifyWrite) {
        ConnectLabel->hide();
        return;
    }
    // The fields show what the phone now holds ("5l2" as 5), and the status
    // says for a moment that it worked.
    PucWas2Form();
    const QString written = QStringLiteral("Eelite Block written");
    SetConnectLabel(written, QColor(0, 255, 0));
    ConnectLabel->show();
    QTimer::singleShot(WrittenShownMs, this, [this, written] {
        if (ConnectLabel->text() == written)
            ConnectLabel->hide();
    });
}

} // namespace vostrel
