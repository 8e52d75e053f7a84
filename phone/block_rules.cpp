// The block rules over the transfers, the journal and the keeper.
#include "phone/block_rules.h"

namespace vostrel {

namespace {

// How a write that got as far as the erase ended, as the journal records it.
JournalEntry writeEnded(TransferStep step, bool readBack, const PucWasRecord &block) {
    JournalEntry entry;
    entry.block = block;
    switch (step) {
    case TransferStep::Done:
        entry.kind = readBack ? RecordKind::WriteVerified : RecordKind::WriteDone;
        break;
    case TransferStep::Erase:
        entry.kind = RecordKind::WriteFailed;
        entry.failedStep = WriteStep::Erase;
        break;
    case TransferStep::Write:
        entry.kind = RecordKind::WriteFailed;
        entry.failedStep = WriteStep::Write;
        break;
    case TransferStep::Verify:
        entry.kind = RecordKind::WriteFailed;
        entry.failedStep = WriteStep::Compare;
        break;
    default: // ReadBack; nothing else ends a write once it was started
        entry.kind = RecordKind::ReadBackFailed;
        break;
    }
    if (const char *message = transferFailure(step).message)
        entry.detail = message;
    return entry;
}

} // namespace

PhoneIdentity BlockRules::identity() const {
    return {session_.FlashSerial, session_.HardwareId, session_.SoftwareVersion};
}

KeepOutcome BlockRules::keep(const PucWasRecord &block, BlockKind kind) {
    if (keeper_ == nullptr)
        return {KeepOutcome::Result::NotKept, {}, "nothing is kept"};
    const KeepOutcome outcome = keeper_->keep(identity(), block, kind);
    if (onKept)
        onKept(kind, outcome);
    return outcome;
}

JournalWrite BlockRules::record(const JournalEntry &entry) {
    JournalWrite result;
    if (journal_ == nullptr)
        result.why = "no calibration journal is open";
    else
        result = journal_->record(identity(), entry);
    if (onRecorded)
        onRecorded(entry, result);
    return result;
}

TransferStep BlockRules::read() {
    phoneBlockReadIn_ = session_.Connection.load();
    phoneBlock_.reset();
    phoneBlockKept_ = false;
    phoneBlockRecorded_ = false;
    const TransferStep step = readPhoneBlock(session_);
    if (step != TransferStep::Done)
        return step;
    phoneBlock_ = session_.PucWas;
    phoneBlockKept_ = keep(session_.PucWas, BlockKind::PhoneBlock).kept();
    phoneBlockRecorded_ = record({RecordKind::Read, {}, session_.PucWas, {}}).durable;
    return step;
}

bool BlockRules::phoneBlockMissing() const {
    return phoneBlockReadIn_ == session_.Connection.load() && !phoneBlock_.has_value();
}

WriteOutcome BlockRules::write(const std::function<PucWasRecord()> &record, WriteConsent consent) {
    WriteOutcome outcome;
    const auto refuse = [&outcome](const std::string &why) {
        outcome.step = TransferStep::Refused;
        outcome.refusal = why;
    };
    if (session_.stopAsked()) {
        outcome.step = TransferStep::Stopped;
        return outcome;
    }
    if (journal_ == nullptr) {
        refuse("no calibration journal is open");
        return outcome;
    }
    // The phone's own block first, so that it can always be put back. A
    // front end that read it at connect (or since) has it already.
    if (phoneBlockReadIn_ != session_.Connection.load()) {
        outcome.step = read();
        if (outcome.step != TransferStep::Done && !consent.withoutPhoneBlock)
            return outcome;
    } else if (!phoneBlock_ && !consent.withoutPhoneBlock) {
        outcome.step = TransferStep::NoPhoneBlock;
        return outcome;
    }
    // A read whose record failed (a full disk since freed) is recorded now.
    if (phoneBlock_ && !phoneBlockRecorded_) {
        const JournalWrite late =
            this->record({RecordKind::Read, {}, *phoneBlock_, "read earlier in this connection"});
        if (!late.durable) {
            refuse(late.why);
            return outcome;
        }
        phoneBlockRecorded_ = true;
    }
    outcome.step = queryPhoneBlock(session_);
    if (outcome.step != TransferStep::Done)
        return outcome;
    session_.PucWas = record();
    const KeepOutcome kept = keep(session_.PucWas, BlockKind::BlockToWrite);
    if (kept.result == KeepOutcome::Result::Kept)
        outcome.keptAt = kept.where;
    outcome.phoneBlockKept = phoneBlock_.has_value() && phoneBlockKept_;
    // A stop asked by now ends the write with nothing recorded as started.
    if (session_.stopAsked()) {
        outcome.step = TransferStep::Stopped;
        return outcome;
    }
    // The one condition for the erase: both blocks durable in the journal.
    const JournalWrite started = this->record({RecordKind::WriteStarted, {}, session_.PucWas, {}});
    if (!started.durable) {
        refuse(started.why);
        return outcome;
    }
    outcome.step = eraseAndWritePhoneBlock(session_);
    // A stop that came after the start was recorded and before the erase
    // leaves the phone as it was; the journal keeps the write as started (the
    // safe side: both blocks are in it), and the next connect says so.
    if (outcome.step == TransferStep::Stopped)
        return outcome;
    outcome.pending = outcome.step != TransferStep::Done;
    const JournalWrite ended =
        this->record(writeEnded(outcome.step, session_.VerifyWrite, session_.PucWas));
    if (!ended.durable)
        outcome.unrecorded = ended.why;
    return outcome;
}

PendingAtConnect BlockRules::pendingAtConnect() const {
    PendingAtConnect at;
    if (journal_ == nullptr || !session_.FlashSerial)
        return at;
    PendingLookup lookup = journal_->pendingWrite(*session_.FlashSerial);
    at.lookupFailed = std::move(lookup.why);
    if (lookup.pending) {
        at.kind = PendingAtConnect::Kind::ThisPhone;
        at.pending = std::move(lookup.pending);
    }
    return at;
}

} // namespace vostrel
