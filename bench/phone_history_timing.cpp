// Times Phone History over a journal in which one phone has 100,000 records:
// from the dialog's construction to the end of its first paint, once as the
// first opening in this process, then again. The journal is made once with
// the journal's own appends on a memory file system and kept at the path
// given, for later runs; the dialog opens over a journal already open, as in
// the window. Prints the milliseconds of the first opening and the median of
// the later ones:
//     first again
//
//     vst-phone-history-timing CACHED_JOURNAL [OPENINGS]
#include "journal/journal.h"
#include "ui/phone_history_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace vostrel;

namespace {

constexpr uint32_t busyPhone = 0x12ab34;
constexpr int busyRecords = 100000;

const RecordOrigin origin{QStringLiteral("bench-1"), QStringLiteral("tech"),
                          QStringLiteral("vostreltool"), QStringLiteral("1.1")};

[[noreturn]] void fail(const QString &why) {
    std::fprintf(stderr, "vst-phone-history-timing: %s\n", qPrintable(why));
    std::exit(1);
}

// The journal at path, open.
std::unique_ptr<Journal> openJournal(const QString &path) {
    JournalOptions options;
    options.path = path;
    options.origin = origin;
    auto journal = std::make_unique<Journal>(options);
    if (journal->openReport().error.failed())
        fail(journal->openReport().error.text);
    return journal;
}

// A phone's life over many months: reads, and writes that start and end.
void fill(const QString &path) {
    const std::unique_ptr<Journal> journal = openJournal(path);
    const RecordKind cycle[] = {RecordKind::Read, RecordKind::WriteStarted,
                                RecordKind::WriteVerified, RecordKind::Read};
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
    for (int i = 0; i < busyRecords; ++i) {
        PucWasRecord block{};
        for (int word = 0; word < PucWasWordCount; ++word)
            setRecordWord(block, word, static_cast<uint16_t>(i / 4 + word));
        JournalRecord record = makeRecord(origin, {busyPhone, 0x0203, 7}, cycle[i % 4], block);
        record.time = start.addMSecs(static_cast<qint64>(i) * 300000);
        const AppendResult appended = journal->append(record);
        if (!appended.ok())
            fail(appended.error.text);
    }
}

// The journal at path, made when it is not there yet: on a memory file
// system, where an append's flush costs nothing, then copied into place.
void ensureCached(const QString &path) {
    if (QFileInfo::exists(path))
        return;
    QTemporaryDir scratch(QFileInfo(QStringLiteral("/dev/shm")).isDir()
                              ? QStringLiteral("/dev/shm/vst-bench-history.XXXXXX")
                              : QString());
    if (!scratch.isValid())
        fail(QStringLiteral("no scratch folder: %1").arg(scratch.errorString()));
    const QString made = scratch.filePath(QStringLiteral("records.db"));
    fill(made); // closed again here: the log is back in the database file
    if (QFileInfo::exists(made + QStringLiteral("-wal")))
        fail(QStringLiteral("%1 kept its log after closing").arg(made));
    const QString part = path + QStringLiteral(".part");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(part);
    if (!QFile::copy(made, part) || !QFile::rename(part, path))
        fail(QStringLiteral("%1 cannot be written").arg(path));
}

// Ends once the window's first paint has been delivered: a zero timer
// queued from that paint runs after its children's paints and the flush.
class FirstPaint : public QObject {
  public:
    FirstPaint(QWidget &window, QWidget &rows) : window_(window), rows_(rows) {
        window.installEventFilter(this);
        rows.installEventFilter(this);
    }
    bool eventFilter(QObject *target, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            if (target == &rows_)
                rowsPainted_ = true;
            if (target == &window_ && !queued_) {
                queued_ = true;
                QTimer::singleShot(0, [this] { done_ = true; });
            }
        }
        return false;
    }
    bool done() const { return done_; }
    bool rowsPainted() const { return rowsPainted_; }

  private:
    QWidget &window_;
    QWidget &rows_;
    bool queued_ = false;
    bool done_ = false;
    bool rowsPainted_ = false;
};

double openOnce(Journal &journal) {
    QElapsedTimer clock;
    clock.start();
    PhoneHistoryDialog dialog(journal, busyPhone, [] { return PucWasRecord{}; });
    FirstPaint paint(dialog, *dialog.HistoryTable->viewport());
    dialog.show();
    while (!paint.done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (clock.elapsed() > 30000)
            fail(QStringLiteral("the dialog never painted"));
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (!paint.rowsPainted() || dialog.model().rowCount() != PhoneHistoryDialog::PageSize)
        fail(QStringLiteral("the dialog painted %1 rows and %2 its table")
                 .arg(dialog.model().rowCount())
                 .arg(paint.rowsPainted() ? QString() : QStringLiteral("not")));
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vst-phone-history-timing CACHED_JOURNAL [OPENINGS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int openings = argc > 2 ? std::max(2, std::atoi(argv[2])) : 21;
    ensureCached(path);

    const std::unique_ptr<Journal> journal = openJournal(path);
    const double first = openOnce(*journal);
    std::vector<double> again;
    for (int i = 1; i < openings; ++i)
        again.push_back(openOnce(*journal));
    std::sort(again.begin(), again.end());
    std::printf("%.3f %.3f\n", first, again[again.size() / 2]);
    return 0;
}
