// The window's side of the phone: the timer's tick (start a worker, poll, drop
// a lost link), what the connect sequence reports (with a write pending for
// the phone, or its block erased), and the Read Phone and Write Phone shells
// over the station's block rules.
#include "block/field_notes.h"
#include "journal/rules_journal.h"
#include "phone/phone_texts.h"
#include "ui/form_main.h"
#include "ui/window_place.h"

#include <QShowEvent>
#include <QStringList>
#include <QTimer>

namespace vostrel {

void TFormMain::PollTimerTick() {
    // The program is ending: nothing more is asked of the phone, and no
    // sample or link loss that did not happen is recorded.
    if (station_.stopAsked())
        return;
    // Every tick is a sample of the history, with readings or without.
    if (MobileConnected.load() == 0) {
        history_.recordTick(std::nullopt);
        startInitThread();
        return;
    }

    const PollResult poll = station_.poll();
    if (poll.stopped)
        return;
    if (poll.answered) {
        // A failed sensor read shows no readings, while "Active" stays: the
        // phone answered its ping.
        const std::optional<SensorData> readings =
            poll.sensorsRead ? std::optional<SensorData>(poll.readings) : std::nullopt;
        history_.recordTick(readings);
        area_->showReadings(readings);
        return;
    }

    area_->showLinkLost();
    station_.dropConnection();
    history_.recordMark(LinkEvent::Lost);
    history_.recordTick(std::nullopt);
    // The phone is looked for again at once, not a whole interval later.
    startInitThread();
}

void TFormMain::startInitThread() {
    if (InitThreadActive.load() != 0 || portLost_)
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
    if (!firstShown_ && pollTimer_->isActive())
        QTimer::singleShot(0, this, &TFormMain::PollTimerTick);
    firstShown_ = true;
}

// ShowConnecting
void TFormMain::connecting() {
    area_->showConnecting();
    startSearchStatus();
}

// StepProgress
void TFormMain::progressStep() {
    area_->stepProgress();
    ++searchAttempt_;
    updateSearchStatus();
}

// ShowReadingInfo
void TFormMain::readingInfo() {
    area_->showReadingInfo();
    endSearchStatus();
}

// ShowIdentity
void TFormMain::identified() {
    area_->showIdentity(station_.session().Identity);
    history_.recordMark(LinkEvent::Connected);
    // A new phone: what was marked for the one before is not this one's.
    setLastingMark(QString());
    ReadPhone();
    if (!offerPendingWrite())
        offerErasedRestore();
}

namespace {

QString wordsText(const PucWasRecord &block) {
    QStringList words;
    for (int i = 0; i < PucWasWordCount; ++i)
        words << QString::number(recordWord(block, i));
    return words.join(QLatin1Char(' '));
}

} // namespace

bool TFormMain::offerPendingWrite() {
    const PendingAtConnect pending = station_.blocks().pendingAtConnect();
    if (!pending.lookupFailed.empty())
        tell(QStringLiteral("The calibration journal could not be asked whether a write to this "
                            "phone is pending: %1")
                 .arg(QString::fromStdString(pending.lookupFailed)));
    if (pending.kind != PendingAtConnect::Kind::ThisPhone)
        return false;
    // The phone's block was read (and recorded); the fields get the values
    // that did not reach it.
    PucWas = pending.pending->block;
    PucWas2Form();
    setLastingMark(QStringLiteral("Block 67 of this phone may be erased: the write of %1 (%2) "
                                  "did not finish. Press Write Phone to finish it.")
                       .arg(QString::fromStdString(pending.pending->when),
                            QString::fromStdString(pending.pending->where)));
    ShowMessage(QStringLiteral("Error: The last Write Phone to this phone did not finish: the "
                               "fields keep the values meant for it; press Write Phone to "
                               "finish it."));
    return true;
}

void TFormMain::offerErasedRestore() {
    const PhoneSession &session = station_.session();
    if (station_.blocks().phoneBlockMissing() || !isErasedBlock(session.PucWas))
        return;
    const QString erased = QStringLiteral("The phone's block 67 is erased: every word is 65535.");
    if (!session.FlashSerial) {
        ShowMessage(erased + QStringLiteral(" The phone gives no serial number, so no earlier "
                                            "block of it can be looked up."));
        return;
    }
    if (!station_.hasJournal()) {
        ShowMessage(erased);
        return;
    }
    const RecordAnswer known = station_.journal().newestKnownBlock(*session.FlashSerial);
    if (!known.record) {
        ShowMessage(erased +
                    (known.error.failed()
                         ? QStringLiteral(" The calibration journal could not be asked for an "
                                          "earlier block: %1")
                               .arg(known.error.text)
                         : QStringLiteral(" The calibration journal holds no earlier block of "
                                          "this phone.")));
        return;
    }
    const JournalRecord &record = *known.record;
    if (dialogs_->confirm(
            this, erased + QStringLiteral("\n\nThe newest block of this phone in the history: "
                                          "%1 of %2 (%3):\n%4\n\nPut it in the fields? Write "
                                          "Phone then writes it.")
                               .arg(recordKindLabel(record.kind, record.failedStep),
                                    recordTimeText(record.time), recordPlaceText(record.origin),
                                    wordsText(record.block))))
        putInFields(record.block);
}

void TFormMain::recorded(const JournalEntry &entry, const JournalWrite &result) {
    if (!result.movedAside.empty())
        tell(QStringLiteral("The calibration journal was damaged: it was moved aside to %1, and a "
                            "new one was made.")
                 .arg(QString::fromStdString(result.movedAside)));
    if (!result.durable)
        tell(QStringLiteral("The calibration journal cannot record the %1: %2")
                 .arg(recordKindLabel(entry.kind, entry.failedStep),
                      QString::fromStdString(result.why)));
}

void TFormMain::blockKept(const KeepOutcome &outcome) {
    PhoneSession &session = station_.session();
    if (outcome.result == KeepOutcome::Result::Kept) {
        session.log(("Backup: " + outcome.where + "\n").c_str());
        tellResult(QStringLiteral("Backup: ") + QString::fromStdString(outcome.where),
                   ResultPart::OnTheWay);
    } else if (outcome.result == KeepOutcome::Result::NotKept) {
        session.log(("Backup failed: " + outcome.why + "\n").c_str());
        tellResult(QStringLiteral("Backup failed: ") + QString::fromStdString(outcome.why),
                   ResultPart::OnTheWay);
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
    const std::array<FieldNote, PucWasWordCount> notes = fieldNotes(area_->fieldTexts());
    QStringList marked;
    for (int i = 0; i < PucWasWordCount; ++i)
        if (notes[i].marked)
            marked << QStringLiteral("%1 (word %2): \"%3\" gives %4")
                          .arg(QString::fromLatin1(RecordFields[i].name),
                               QString::fromStdString(fieldOffset(i)), area_->fieldText(i).left(40))
                          .arg(notes[i].word);
    if (!marked.isEmpty() &&
        !dialogs_->confirm(this, marked.join(QLatin1Char('\n')) +
                                     QStringLiteral("\n\nWrite these values to the phone?")))
        return;
    // Without the phone's own block nothing could put it back: a write then
    // is a repair the user asks for, never one made by accident.
    WriteConsent consent;
    if (station_.blocks().phoneBlockMissing()) {
        if (!dialogs_->confirm(this, QStringLiteral("The phone's block 67 could not be read in "
                                                    "this connection: no copy of the phone's "
                                                    "block exists, and writing the fields "
                                                    "replaces whatever the phone holds.\n\n"
                                                    "Write the fields to the phone anyway?")))
            return;
        consent.withoutPhoneBlock = true;
    }
    WritePhone(consent);
}

void TFormMain::reportTransfer(TransferStep failed, const std::string &reason) {
    const TransferFailure failure = transferFailure(failed);
    station_.session().log(failure.logLine);
    // A stop ends the program: no box waits for a click that will not come.
    if (failed != TransferStep::Stopped) {
        QString message = QString::fromLatin1(failure.message);
        if (!reason.empty())
            message += QStringLiteral("\n\n") + QString::fromStdString(reason);
        ShowMessage(message);
    }
    area_->hideStatus();
}

void TFormMain::ReadPhone() {
    beginAction();
    area_->showTransferStatus(QStringLiteral("Reading Eelite Block..."));
    if (const TransferStep failed = station_.blocks().read(); failed != TransferStep::Done) {
        reportTransfer(failed);
        return;
    }
    PucWas2Form();
    area_->hideStatus();
    tellResult(QStringLiteral("Eelite Block read"));
}

void TFormMain::WritePhone(WriteConsent consent) {
    beginAction();
    area_->showTransferStatus(QStringLiteral("Writing Eelite Block..."));
    const WriteOutcome outcome = station_.blocks().write(
        [this] {
            Form2PucWas();
            return PucWas;
        },
        consent);
    if (outcome.pending)
        setLastingMark(QStringLiteral("Block 67 of this phone may be erased: the last Write Phone "
                                      "did not finish. Press Write Phone when the phone is back."));
    else if (outcome.step == TransferStep::Done)
        setLastingMark(QString());
    if (outcome.step != TransferStep::Done) {
        reportTransfer(outcome.step, outcome.refusal);
        return;
    }
    if (!station_.session().VerifyWrite) {
        area_->hideStatus();
        tellResult(QStringLiteral("Eelite Block written (not read back: VerifyWrite is off)"));
        return;
    }
    // The fields show what the phone now holds ("5l2" as 5), and the status
    // says for a moment that it worked.
    PucWas2Form();
    area_->showWritten();
    tellResult(QStringLiteral("Eelite Block written"));
}

} // namespace vostrel
