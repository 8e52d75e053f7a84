// GoogleTest main for the journal's tests: a QCoreApplication (Qt SQL's
// drivers are plugins found through it) and, as root, a mount namespace of
// the process's own, so that the file systems a test mounts (a small full
// one, a read-only folder) are seen by no other process and vanish with this
// one however it ends. Sanitizer suppressions: tsan_journal.cpp.
#include "tests/support/mounts.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    vsttest::enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
