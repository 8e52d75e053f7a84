// GoogleTest main for the journal's tests: a QCoreApplication (Qt SQL's
// drivers are plugins found through it) and, as root, a mount namespace of
// the process's own, so that the file systems a test mounts (a small full
// one, a read-only folder) are seen by no other process and vanish with this
// one however it ends.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__) || defined(VST_TSAN)
// Debian's Qt, SQLite and libpq are not built with the thread sanitizer: the
// locks inside them are invisible to it. Only reports that start inside them
// are dropped; every access of our own code is still checked.
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Sql.so.6\n"
           "called_from_lib:libqsqlite.so\n"
           "called_from_lib:libqsqlpsql.so\n"
           "called_from_lib:libsqlite3.so.0\n"
           "called_from_lib:libpq.so.5\n";
}
#endif

int main(int argc, char **argv) {
    // Before any thread exists: a namespace is per thread until then.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
