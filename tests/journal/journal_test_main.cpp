// GoogleTest main for the journal's tests: a QCoreApplication (Qt SQL's
// drivers are plugins found through it) and, as root, a mount namespace of
// the process's own, so that the file systems a test mounts (a small full
// one, a read-only folder) are seen by no other process and vanish with this
// one however it ends. Sanitizer suppressions: tsan_journal.cpp.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

int main(int argc, char **argv) {
    // Before any thread exists: a namespace is per thread until then.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
