// Times saving one backup of block 67 (a new block each time, so none is
// skipped as unchanged) in a folder given, a memory file system for the
// figure bench/run reports. Prints the median in milliseconds.
//
//     vst-backup-timing FOLDER [SAVES]
#include "block/backups.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vst-backup-timing FOLDER [SAVES]\n");
        return 2;
    }
    const int saves = argc > 2 ? std::atoi(argv[2]) : 200;
    const vostrel::BlockBackups backups(QString::fromLocal8Bit(argv[1]));
    std::vector<double> ms;
    QDateTime at = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < saves; ++i) {
        vostrel::PucWasRecord record{};
        vostrel::setRecordWord(record, 0, static_cast<uint16_t>(i));
        at = at.addMSecs(1);
        const auto start = std::chrono::steady_clock::now();
        const auto result = backups.save(0x12AB34, record, vostrel::BackupKind::Read, at);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (result.outcome != vostrel::BackupResult::Outcome::Saved) {
            std::fprintf(stderr, "vst-backup-timing: %s\n", qPrintable(result.error));
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f\n", ms[ms.size() / 2]);
    return 0;
}
