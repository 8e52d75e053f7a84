// A calibration journal in a test's scratch folder, its records stamped as
// made on a test bench; no shop database.
#pragma once

#include "journal/journal.h"
#include "tests/support/scratch_dir.h"

namespace vsttest {

inline vostrel::JournalOptions scratchJournal(const ScratchDir &folder,
                                              const std::string &name = "records.db") {
    vostrel::JournalOptions options;
    options.path = QString::fromStdString(folder.file(name));
    options.origin = {QStringLiteral("test-bench"), QStringLiteral("tester"),
                      QStringLiteral("vostreltool"), QStringLiteral("1.1")};
    return options;
}

} // namespace vsttest
