// The calibration journal as the block rules see it: a small interface, so
// that the rules need no database (the journal layer keeps the records in
// SQLite; a program's tests keep them in memory). What the rules wait on
// before an erase: a record that is durable once record() has said so.
#pragma once

#include "block/phone_identity.h"
#include "block/pucwas.h"

#include <optional>
#include <string>

namespace vostrel {

enum class RecordKind {
    Read,           // the block as the phone delivered it
    WriteStarted,   // the block about to be written; nothing sent to the phone yet
    WriteVerified,  // written and read back equal
    WriteDone,      // written, not read back (VerifyWrite=No)
    WriteFailed,    // the step in failedStep failed; the phone may hold anything
    ReadBackFailed, // written, but the read-back failed: the phone holds either block
};

// The step of a write that failed (RecordKind::WriteFailed only).
enum class WriteStep {
    Erase,
    Write,
    Compare, // the read-back differs from the block written
};

struct JournalEntry {
    RecordKind kind = RecordKind::Read;
    std::optional<WriteStep> failedStep;
    PucWasRecord block{};
    std::string detail; // what went wrong, in the library's or the tool's words
};

struct JournalWrite {
    bool durable = false;
    // Why not: a text that names the journal's file and the reason (the
    // disk is full, the folder cannot be written, ...).
    std::string why;
    // A corrupt journal met on the way was moved here and a new one made.
    std::string movedAside;
};

// A write that left a phone's block in doubt: the values meant for it.
struct PendingBlock {
    PucWasRecord block{};
    RecordKind kind = RecordKind::WriteStarted; // of the record that leaves it pending
    std::string when;                           // UTC, "2026-12-22 10:15:02"
    std::string where;                          // the bench and the program
};

struct PendingLookup {
    std::optional<PendingBlock> pending;
    std::string why; // set when the journal could not be read
};

class BlockJournal {
  public:
    virtual ~BlockJournal() = default;
    // Stores the entry for the phone; durable on disk when it says so.
    virtual JournalWrite record(const PhoneIdentity &phone, const JournalEntry &entry) = 0;
    // The write pending for the phone with this serial, by the journal's
    // records (whatever program made them, however it ended).
    virtual PendingLookup pendingWrite(uint32_t serial) = 0;
};

} // namespace vostrel
