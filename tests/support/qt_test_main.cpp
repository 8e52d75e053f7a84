// GoogleTest main for tests that need a QApplication (offscreen by default).
#include "tests/support/own_folder.h"

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Qt warns on every run without a private runtime folder; a test run that
// brings none gets its own, removed again at the end.
class PrivateRuntimeDir {
  public:
    PrivateRuntimeDir() {
        const char *given = std::getenv("XDG_RUNTIME_DIR");
        if ((given == nullptr || *given == '\0') && folder_.make("vst-runtime"))
            ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    }

  private:
    vsttest::OwnFolder folder_;
};

} // namespace

#if defined(__SANITIZE_THREAD__)
// Qt comes from the distribution, not built with the thread sanitizer. Its
// mutexes (QMutex, QReadWriteLock) wait on futexes directly, so the sanitizer
// cannot see their ordering and reports Qt's own guarded state as races: the
// posted-event list that QCoreApplication::postEvent fills from two threads,
// and the offscreen platform's thread pool. Only calls made from inside Qt's
// libraries are ignored; every access our own code makes is still checked.
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}
#endif

int main(int argc, char **argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A desktop's platform theme (QT_QPA_PLATFORMTHEME=gtk3, with a display at
    // hand) replaces Qt's file dialog by the platform's own, whose GLib threads
    // the thread sanitizer cannot follow and which no test can answer.
    ::setenv("QT_QPA_PLATFORMTHEME", "generic", 1);
    PrivateRuntimeDir runtimeDir;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vostrel Sensors Tool"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
