// The journal behind the block rules' interface: a record the rules ask for
// becomes one of this program's origin, durable when append() says so; the
// pending write of a phone is the journal's (here and in the shop).
#pragma once

#include "block/block_journal.h"
#include "journal/journal.h"

#include <functional>

namespace vostrel {

class RulesJournal final : public BlockJournal {
  public:
    // journal gives the journal when it is first needed (opening it then).
    explicit RulesJournal(std::function<Journal &()> journal) : journal_(std::move(journal)) {}

    JournalWrite record(const PhoneIdentity &phone, const JournalEntry &entry) override;
    PendingLookup pendingWrite(uint32_t serial) override;

  private:
    std::function<Journal &()> journal_;
};

// "2026-12-22 10:15:02 UTC" for a record's time.
QString recordTimeText(const QDateTime &utc);
// "bench-1, vostrel 1.1": where a record was made; "bench-1" alone for one
// imported from a backup.
QString recordPlaceText(const RecordOrigin &origin);

} // namespace vostrel
