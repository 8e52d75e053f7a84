// The block rules' records in the journal.
#include "journal/rules_journal.h"

namespace vostrel {

// Passes the block rules' calls on to the journal and turns its answers into the rules' own types,
// with QString made std::string on the way. record() stores an entry and reports whether it is
// durable; pendingWrite() looks up a phone's open write and adds the time and place texts from the
// two helpers. The journal is fetched through journal_() on each call, so it is not asked for
// before the first one.
QString recordTimeText(const QDateTime &utc) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

QString recordPlaceText(const RecordOrigin &origin) {
    QString place = origin.host.isEmpty() ? QStringLiteral("an unknown bench") : origin.host;
    if (!origin.program.isEmpty())
        place += QStringLiteral(", ") + origin.program +
                 (origin.programVersion.isEmpty() ? QString()
                                                  : QLatin1Char(' ') + origin.programVersion);
    return place;
}

JournalWrite RulesJournal::record(const PhoneIdentity &phone, const JournalEntry &entry) {
    const AppendResult appended = journal_().append(
        phone, entry.kind, entry.block, entry.failedStep, QString::fromStdString(entry.detail));
    JournalWrite result;
    result.durable = appended.ok();
    result.why = appended.error.text.toStdString();
    result.movedAside = appended.movedAside.toStdString();
    return result;
}

PendingLookup RulesJournal::pendingWrite(uint32_t serial) {
    const RecordAnswer answer = journal_().pendingWrite(serial);
    PendingLookup lookup;
    if (answer.error.failed())
        lookup.why = answer.error.text.toStdString();
    // Tested apart from the error, so a lookup can carry both a reason and a pending block.
    if (answer.record)
        lookup.pending = PendingBlock{answer.record->block, answer.record->kind,
                                      recordTimeText(answer.record->time).toStdString(),
                                      recordPlaceText(answer.record->origin).toStdString()};
    return lookup;
}

} // namespace vostrel
