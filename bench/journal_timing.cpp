// Times the calibration journal in a folder given (a memory file system for
// the figures bench/run reports): appending one record, and on a database
// where one phone has 100,000 records (and 100,000 more belong to 1,000
// other phones) its history, its pending check, and opening the journal
// afresh followed by that history, as a command line does from start to
// exit. Prints the medians in milliseconds:
//     append history open-and-history pending
//
//     vst-journal-timing FOLDER [APPENDS]
#include "journal/local_journal.h"
#include "journal/record_columns.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace vostrel;

namespace {

constexpr uint32_t busyPhone = 0x12ab34;
constexpr int busyRecords = 100000;
constexpr int otherRecords = 100000;
constexpr int historyLimit = 1000;

// Takes its own copy, so the sort leaves the caller's samples in order. The list must hold at
// least one value. An even count gives the upper of the two middle values: 500 samples give
// ms[250], the 251st smallest.
double median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The step's own check of its result is inside the timed span. The first step to return false ends
// the process with code 1, so no figures are printed from a partly failed run.
double timeEach(int count, const std::function<bool()> &step) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!step()) {
            std::fprintf(stderr, "vst-journal-timing: a step failed\n");
            std::exit(1);
        }
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return median(ms);
}

const RecordOrigin origin{QStringLiteral("bench-1"), QStringLiteral("tech"),
                          QStringLiteral("vostrel"), QStringLiteral("1.1")};

// The big database, written in one transaction (an append each would take
// minutes and tell nothing more).
bool fill(const QString &path) {
    {
        // Opened through the journal first, because the plain INSERT below needs the records table
        // to exist. The scope closes this journal before the second connection writes to the same
        // file.
        LocalJournal made({path, {}, 5000});
        if (made.open().error.failed())
            return false;
    }
    bool ok = true;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        // The 14 placeholders must match recordColumns in number, and bindRecord in order. Each &&
        // skips the rest after a failure, so the loop below then never starts.
        ok = ok && query.exec(QStringLiteral("BEGIN")) &&
             query.prepare(QStringLiteral("INSERT INTO records (%1) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                          "?, ?, ?, ?, ?, ?, ?)")
                               .arg(QLatin1String(recordColumns)));
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
        const RecordKind cycle[] = {RecordKind::Read, RecordKind::WriteStarted,
                                    RecordKind::WriteVerified, RecordKind::Read};
        for (int i = 0; ok && i < busyRecords + otherRecords; ++i) {
            // Even i belong to the busy phone and odd i to others, so its 100,000 rows lie
            // interleaved with foreign ones instead of in one block.
            const bool busy = i % 2 == 0 && i / 2 < busyRecords;
            const uint32_t serial = busy ? busyPhone : 0x100000u + static_cast<uint32_t>(i % 1000);
            PucWasRecord block{};
            setRecordWord(block, 0, static_cast<uint16_t>(i));
            JournalRecord record = makeRecord(origin, {serial, 0x0203, 7}, cycle[i % 4], block);
            // Times rise with i, 150 ms apart: the last row, i = 199,999, falls about 8.3 hours
            // after the start, still well in the past.
            record.time = start.addMSecs(static_cast<qint64>(i) * 150);
            bindRecord(query, record);
            ok = query.exec();
        }
        // ANALYZE stores the table statistics that SQLite's query planner uses.
        ok = ok && query.exec(QStringLiteral("COMMIT")) && query.exec(QStringLiteral("ANALYZE"));
        if (!ok)
            std::fprintf(stderr, "vst-journal-timing: %s\n", qPrintable(query.lastError().text()));
    }
    // Must follow the scope above: Qt wants no QSqlDatabase or QSqlQuery still using a connection
    // when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vst-journal-timing FOLDER [APPENDS]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int appends = argc > 2 ? std::atoi(argv[2]) : 500;

    // Not opened before the timed loop, so any set-up left to the first append lands in one
    // sample, which barely moves the median.
    LocalJournal small({folder + QStringLiteral("/append.db"), {}, 1000});
    int n = 0;
    const double append = timeEach(appends, [&] {
        PucWasRecord block{};
        setRecordWord(block, 0, static_cast<uint16_t>(++n));
        JournalRecord record =
            makeRecord(origin, {busyPhone, 1, 1}, RecordKind::WriteStarted, block);
        return small.append(record).ok();
    });

    const QString big = folder + QStringLiteral("/history.db");
    if (!fill(big))
        return 1;
    LocalJournal journal({big, {}, 1000});
    // The busy phone has far more records than the limit, so anything but exactly 1,000 counts as
    // a failure.
    const double history = timeEach(51, [&] {
        return journal.history(busyPhone, historyLimit).records.size() == historyLimit;
    });
    const double openAndHistory = timeEach(21, [&] {
        // Built and destroyed within the step, so closing the journal is timed too.
        LocalJournal fresh({big, {}, 1000});
        return fresh.history(busyPhone, historyLimit).records.size() == historyLimit;
    });
    const double pending =
        timeEach(201, [&] { return !journal.pendingWrite(busyPhone).error.failed(); });
    std::printf("%.3f %.3f %.3f %.3f\n", append, history, openAndHistory, pending);
    return 0;
}
