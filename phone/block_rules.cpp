// The block rules over the transfers and the keeper.
#include "phone/block_rules.h"

namespace vostrel {

KeepOutcome BlockRules::keep(const PucWasRecord &block, BlockKind kind) {
    if (keeper_ == nullptr)
        return {KeepOutcome::Result::NotKept, {}, "nothing is kept"};
    const PhoneIdentity phone{session_.FlashSerial, session_.HardwareId, session_.SoftwareVersion};
    const KeepOutcome outcome = keeper_->keep(phone, block, kind);
    if (onKept)
        onKept(kind, outcome);
    return outcome;
}

TransferStep BlockRules::read() {
    phoneBlockReadIn_ = session_.Connection.load();
    const TransferStep step = readPhoneBlock(session_);
    phoneBlockKept_ =
        step == TransferStep::Done && keep(session_.PucWas, BlockKind::PhoneBlock).kept();
    return step;
}

WriteOutcome BlockRules::write(const std::function<PucWasRecord()> &record) {
    WriteOutcome outcome;
    // The phone's own block first, so that it can always be put back. A
    // front end that read it at connect (or since) has it already.
    const uint64_t connection = session_.Connection.load();
    if (connection != 0 && phoneBlockReadIn_ != connection) {
        outcome.step = read();
        if (outcome.step != TransferStep::Done)
            return outcome;
    }
    outcome.step = queryPhoneBlock(session_);
    if (outcome.step != TransferStep::Done)
        return outcome;
    session_.PucWas = record();
    // Kept before the erase: should the write not finish, the values are on
    // disk too.
    const KeepOutcome kept = keep(session_.PucWas, BlockKind::BlockToWrite);
    if (kept.result == KeepOutcome::Result::Kept)
        outcome.keptAt = kept.where;
    // The latest read of the phone's block is this connection's, above or
    // before.
    outcome.phoneBlockKept = phoneBlockKept_;
    // What must be kept before an erase is decided here, once; a block that
    // could not be kept has been told, and the write goes on.
    outcome.step = eraseAndWritePhoneBlock(session_);
    outcome.pending = outcome.step != TransferStep::Done && pendingForThisPhone(session_);
    return outcome;
}

PendingAtConnect BlockRules::pendingAtConnect() const {
    PendingAtConnect at;
    if (!session_.Pending)
        return at;
    if (pendingForThisPhone(session_)) {
        at.kind = PendingAtConnect::Kind::ThisPhone;
        return at;
    }
    at.kind = PendingAtConnect::Kind::OtherPhone;
    at.serial = session_.Pending->serial;
    if (keeper_ != nullptr)
        at.keptIn = keeper_->placeOf(at.serial);
    return at;
}

} // namespace vostrel
