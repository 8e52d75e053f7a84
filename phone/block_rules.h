// The rules block 67 is read and written by, the same for every front end.
// Every block read from a phone is a record in the calibration journal (and
// kept as a backup). No erase is sent unless the journal durably holds both
// the phone's own block, read in this connection, and the block about to be
// written; a journal that cannot take them refuses the write before the
// phone is touched. A phone whose block could not be read in this connection
// is written only when the caller says so (the way to repair a damaged
// block). Each step of a write is recorded as it ends, so the journal decides
// what is pending for a phone, whatever program made the write and however
// that run ended. The backups are kept as before but never waited on.
// Front ends show and print what the rules report; the rules show nothing.
#pragma once

#include "block/block_journal.h"
#include "block/block_keeper.h"
#include "phone/block_transfer.h"
#include "phone/phone_session.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vostrel {

struct WriteOutcome {
    TransferStep step = TransferStep::Done;
    // The write ended once the erase may have been sent: the phone's block
    // may be gone, and the journal holds the values meant for it.
    bool pending = false;
    // Refused: the journal's reason.
    std::string refusal;
    // The record of how the write ended could not be stored: why (the
    // journal then still holds the write as pending, the safe side).
    std::string unrecorded;
    // Where the block to write was kept as a backup before the erase; none
    // when it was not kept.
    std::optional<std::string> keptAt;
    // Whether the phone's own block of this connection was kept as a backup
    // before the erase.
    bool phoneBlockKept = false;
};

// What the caller allows beyond the rule.
struct WriteConsent {
    // Write although the phone's own block could not be read in this
    // connection, so that no copy of it exists.
    bool withoutPhoneBlock = false;
};

// What a front end says when a phone has just connected.
struct PendingAtConnect {
    enum class Kind {
        None,      // no write is pending for this phone (or it gave no serial)
        ThisPhone, // a write to this phone did not finish; pending holds its values
    };
    Kind kind = Kind::None;
    std::optional<PendingBlock> pending;
    // The journal could not be asked: why.
    std::string lookupFailed;
};

class BlockRules {
  public:
    explicit BlockRules(PhoneSession &session) : session_(session) {}
    BlockRules(const BlockRules &) = delete;
    BlockRules &operator=(const BlockRules &) = delete;

    // Where blocks are kept as backups; none keeps nothing. Not owned.
    void setKeeper(BlockKeeper *keeper) { keeper_ = keeper; }
    BlockKeeper *keeper() const { return keeper_; }
    // The journal every read and write is recorded in; without one, every
    // write is refused. Not owned.
    void setJournal(BlockJournal *journal) { journal_ = journal; }
    BlockJournal *journal() const { return journal_; }

    // Told of every keep as it happens, before the operation goes on; a
    // block that could not be kept does not stop it.
    std::function<void(BlockKind kind, const KeepOutcome &outcome)> onKept;
    // Told of every record as it is stored or fails to be.
    std::function<void(const JournalEntry &entry, const JournalWrite &result)> onRecorded;

    // Reads block 67 into the session's record, records it and keeps it as
    // the phone's own block.
    TransferStep read();

    // Writes record() (asked for once the phone has reported the block's
    // size) to block 67, under the rule above. With a phone connected whose
    // own block was not read in this connection, that block is read first; a
    // failed read stops the write before anything is erased, unless consent
    // allows it.
    WriteOutcome write(const std::function<PucWasRecord()> &record, WriteConsent consent = {});

    // Whether a read of the phone's own block was made in this connection
    // and failed, so that no copy of it exists: a write then needs consent.
    bool phoneBlockMissing() const;

    // Whether the phone identified now has a write pending, by the journal.
    // A phone that gave no serial is never given one.
    PendingAtConnect pendingAtConnect() const;

  private:
    KeepOutcome keep(const PucWasRecord &block, BlockKind kind);
    JournalWrite record(const JournalEntry &entry);
    PhoneIdentity identity() const;

    PhoneSession &session_;
    BlockKeeper *keeper_ = nullptr;
    BlockJournal *journal_ = nullptr;
    // The connection in which the phone's own block was last read (whatever
    // the read gave), the block that read gave, whether it was kept as a
    // backup and whether it is in the journal.
    std::optional<uint64_t> phoneBlockReadIn_;
    std::optional<PucWasRecord> phoneBlock_;
    bool phoneBlockKept_ = false;
    bool phoneBlockRecorded_ = false;
};

} // namespace vostrel
