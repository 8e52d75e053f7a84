// Start-up and shutdown. Every failure before the window ends the program with
// only the log telling why; after the loop, resources are released in the
// reverse order of their opening.
#include "app/startup.h"

#include "app/output_log.h"
#include "app/settings.h"
#include "app/tool_application.h"
#include "link/dynamic_library.h"
#include "link/unique_fd.h"
#include "link/zdk_link.h"
#include "phone/phone_session.h"
#include "ui/form_main.h"

#include <QFont>
#include <QSocketNotifier>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vostrel {

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal: the same orderly end, not a kill that loses the log.
    sigaddset(&set, SIGHUP);
    return set;
}

// Without a display Qt would abort with a platform-plugin error; say plainly
// what is missing instead.
bool displayAvailable() {
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0')
        return true;
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

void writeLibraryReport(PhoneSession &session) {
    const ZdkEntryPoints &Zdk = session.Zdk;
    char text[ZdkTextSize];
    auto identity = [&text](TWLibraryVersion call, const char *format) {
        std::memset(text, 0, sizeof text);
        call(text);
        text[ZdkTextSize - 1] = '\0';
        OutputLog.printf(format, text);
    };
    identity(Zdk.WLibraryVersion, "\n%s\n");
    identity(Zdk.WLibraryCopyright, "%s\n");
    identity(Zdk.WLibraryCompileDate, "%s\n");
    identity(Zdk.WLibraryCompileTime, "%s\n");

    if (const SupportedMobile *list = Zdk.WGetSupportedMobiles())
        session.SupportedMobiles = list;
    OutputLog.printf("Supported Mobiles:\n");
    for (const SupportedMobile *entry = session.SupportedMobiles; entry->HWId != 0; ++entry)
        OutputLog.printf("HWId: %d, %s\n", entry->HWId, entry->Name != nullptr ? entry->Name : "");
}

// Runs the window and its message loop. Returns false when there is no display.
bool runWindow(int argc, char **argv, PhoneSession &session) {
    if (!displayAvailable()) {
        std::fprintf(stderr, "vostreltool: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "run it in a desktop session, or under xvfb-run\n");
        return false;
    }
    static int qtArgc = argc > 0 ? 1 : 0; // the command line is ignored
    (void)argv;
    static char *qtArgv[] = {argv != nullptr && argc > 0 ? argv[0] : nullptr, nullptr};
    ToolApplication app(qtArgc, qtArgv);
    std::unique_ptr<TFormMain> form;
    try {
        QApplication::setApplicationName(QStringLiteral("Vostrel Sensors Tool"));
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"),
                                  QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));

        // SIGINT, SIGTERM and SIGHUP end the loop the way the close box does.
        const sigset_t held = terminationSignals();
        // The notifier goes before the descriptor it watches.
        const vst::UniqueFd signalDescriptor(::signalfd(-1, &held, SFD_CLOEXEC | SFD_NONBLOCK));
        std::unique_ptr<QSocketNotifier> notifier;
        if (signalDescriptor.get() >= 0) {
            const int signalFd = signalDescriptor.get();
            notifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [signalFd] {
                signalfd_siginfo info;
                while (::read(signalFd, &info, sizeof info) == sizeof info) {
                }
                QCoreApplication::quit();
            });
        }

        form = std::make_unique<TFormMain>(session);
        FormMain = form.get();
        form->show();
        QApplication::exec();
    } catch (const std::exception &error) {
        showEscapedError(error.what());
    }

    // The worker may still be reaching the phone; it must be gone before the
    // port closes. Its hand-overs need the window, which still exists.
    if (form)
        form->StopInitThread(false);
    form.reset();
    return true;
}

} // namespace

void holdTerminationSignals() {
    const sigset_t held = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

int runVostrelTool(int argc, char **argv) {
    readSettings("vostreltool.ini");
    const std::vector<std::string> refusedNames = keepFileSettingsInTheFolder();
    if (!OutputLog.open(LogFile))
        return 0;
    OutputLog.printf("Using ComPort %d\n", ComNumber);
    OutputLog.printf("BaudRate %ld\n", static_cast<long>(BaudRate));
    for (const std::string &line : refusedNames)
        OutputLog.printf("%s", line.c_str());

    // Everything of the port and the phone on it; the settings it runs by are
    // the program's.
    PhoneSession session;
    session.BaudRate = BaudRate;
    session.InitServiceModeDelay = InitServiceModeDelay;
    session.SensorsUpdateDelay = SensorsUpdateDelay;
    session.WorkMode = WorkMode;
    session.LogLine = [](const char *line) { OutputLog.printf("%s", line); };
    ZdkEntryPoints &Zdk = session.Zdk;

    DynamicLibrary library;
    if (!library.load(ServiceLibraryFileName)) {
        OutputLog.printf("Error: failure to load %s\n", ServiceLibraryFileName);
        std::fprintf(stderr, "vostreltool: %s\n", library.error().c_str());
        OutputLog.close();
        return 1;
    }
    if (const char *missing =
            bindEntryPoints(Zdk, [&library](const char *name) { return library.symbol(name); })) {
        OutputLog.printf("Error: failure to use %s:%s\n", ServiceLibraryFileName, missing);
        OutputLog.close();
        return 1;
    }

    writeLibraryReport(session);

    const int32_t portIndex = ComNumber == INT32_MIN ? INT32_MIN : ComNumber - 1;
    int32_t &PortHandle = session.PortHandle;
    PortHandle = Zdk.WComOpen(portIndex, BaudRate);
    int exitCode = 0;
    if (PortHandle == -1) {
        char errorText[ZdkTextSize] = {};
        Zdk.WComGetErrorString(Zdk.WComGetLastError(), errorText);
        errorText[ZdkTextSize - 1] = '\0';
        OutputLog.printf("ZDK-Error: %s (%d)\n", errorText, Zdk.WComGetLastError());
    } else {
        if (DoTrace)
            Zdk.WComStartDebugging(PortHandle, TraceFile);
        Zdk.WConfigLibrary(2);
        if (!runWindow(argc, argv, session))
            exitCode = 1;
        if (DoTrace)
            Zdk.WComSopDebugging(PortHandle);
        Zdk.WComClose(PortHandle);
    }
    Zdk = ZdkEntryPoints{};
    library.unload();
    OutputLog.close();
    return exitCode;
}

} // namespace vostrel
