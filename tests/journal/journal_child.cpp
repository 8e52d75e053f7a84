// A second program on a journal, for the tests that need one in a process
// of its own:
//   journal_child append DB COUNT       appends COUNT records (0: until killed),
//                                       printing each one's unique id once it is stored
//   journal_child open DB PLUGINS       opens DB with Qt's plugins looked for in
//                                       PLUGINS only; prints the error's kind and text
//   journal_child sync DB URL PLUGINS   the same, then a sync with the shop at URL;
//                                       prints the shop's state and message
// Every failed append ends it with status 1 and the error on stderr.
#include "journal/journal.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace vostrel;

namespace {

int append(const QString &path, long count) {
    const RecordOrigin origin{QStringLiteral("bench-%1").arg(::getpid()), QStringLiteral("tech"),
                              QStringLiteral("vostrel"), QStringLiteral("1.1")};
    LocalJournal journal({path, {}, 5000});
    PucWasRecord block{};
    for (long n = 0; count == 0 || n < count; ++n) {
        setRecordWord(block, 0, static_cast<uint16_t>(n));
        JournalRecord record =
            makeRecord(origin, {static_cast<uint32_t>(n % 7), 1, 1},
                       n % 2 ? RecordKind::WriteStarted : RecordKind::Read, block);
        const AppendResult result = journal.append(record);
        if (!result.ok()) {
            std::fprintf(stderr, "%s: %s\n", journalErrorName(result.error.kind),
                         qPrintable(result.error.text));
            return 1;
        }
        std::printf("%s\n", qPrintable(record.uuid.toString(QUuid::WithoutBraces)));
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("append"))
        return append(args[2], args[3].toLong());
    if (args.size() >= 4 && args[1] == QLatin1String("open")) {
        QCoreApplication::setLibraryPaths({args[3]});
        LocalJournal journal({args[2], {}, 1000});
        const OpenReport report = journal.open();
        std::printf("%s\t%s\n", journalErrorName(report.error.kind), qPrintable(report.error.text));
        return 0;
    }
    if (args.size() == 5 && args[1] == QLatin1String("sync")) {
        QCoreApplication::setLibraryPaths({args[4]});
        JournalOptions options;
        options.path = args[2];
        options.shopUrl = args[3];
        Journal journal(options);
        const auto outcome = journal.syncNow(std::chrono::seconds(30));
        const ShopStatus status = journal.shopStatus();
        std::printf("%d\t%d\t%s\n", outcome && outcome->reached ? 1 : 0,
                    static_cast<int>(status.state), qPrintable(status.message()));
        return 0;
    }
    std::fprintf(stderr, "usage: journal_child append DB COUNT | open DB PLUGINS | sync DB URL "
                         "PLUGINS\n");
    return 2;
}
