// Start-up and shutdown. Every failure before the window ends the program with
// only the log telling why; after the loop, resources are released in the
// reverse order of their opening.
#include "app/startup.h"

#include "app/display_check.h"
#include "app/output_log.h"
#include "app/sensor_log.h"
#include "app/tool_application.h"
#include "app/tool_options.h"
#include "link/outside_text.h"
#include "link/termination_signals.h"
#include "phone/station.h"
#include "phone/worker_thread.h"
#include "ports/ports_conf.h"
#include "settings/settings.h"
#include "settings/settings_limits.h"
#include "ui/form_main.h"
#include "ui/main_window.h"
#include "ui/port_texts.h"
#include "ui/user_dialogs.h"
#include "ui/window_place.h"

#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <unistd.h>
#include <utility>

namespace vostrel {

namespace {

// The longest the end of the program waits for its records to reach the
// shop database.
constexpr std::chrono::seconds ShopSyncAtExit{3};

// Qt ends the program itself when its display fails: with a fatal message at
// start (say the server refuses the connection), or with exit(1) when the X
// server goes away while the loop runs. The first gets one line of ours and
// exit code 1 instead of an abort; for the second, what shutdown must still do
// runs from an exit handler.
QtMessageHandler QtOwnHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type != QtFatalMsg) {
        if (QtOwnHandler != nullptr)
            QtOwnHandler(type, context, message);
        return;
    }
    // The log is written a line at a time and the library's trace too, so
    // nothing written so far is lost by ending here.
    std::fprintf(stderr, "vostreltool: the display cannot be used: %s\n", qPrintable(message));
    std::_Exit(1);
}

void handleQtMessages() {
    static const bool installed = [] {
        QtOwnHandler = qInstallMessageHandler(onQtMessage);
        return true;
    }();
    (void)installed;
}

std::function<void()> UnplannedEndCleanup;

void runUnplannedEndCleanup() {
    if (auto cleanup = std::exchange(UnplannedEndCleanup, nullptr))
        cleanup();
}

// Registered once, after the hand-over queue exists, so that the queue is
// still there when the handler runs.
void armUnplannedEndCleanup(std::function<void()> cleanup) {
    static const bool registered = [] {
        HandOverQueue::instance();
        return std::atexit(runUnplannedEndCleanup) == 0;
    }();
    if (registered)
        UnplannedEndCleanup = std::move(cleanup);
}

// Qt's part of the command line, and the application object made from it
// once, by the first part of the run that shows something: the box of a port
// that does not open, or the window.
class QtStart {
  public:
    QtStart(int argc, char **argv) {
        for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
            argv_.push_back(argv[i]);
        argc_ = static_cast<int>(argv_.size());
        argv_.push_back(nullptr);
    }

    ToolApplication &application() {
        if (!app_) {
            handleQtMessages();
            app_ = std::make_unique<ToolApplication>(argc_, argv_.data());
            QApplication::setApplicationName(QStringLiteral("Vostrel Sensors Tool"));
            // What Qt did not take is no option of anyone's.
            const QStringList left = QCoreApplication::arguments();
            for (qsizetype i = 1; i < left.size(); ++i)
                std::fprintf(stderr,
                             "vostreltool: the argument %s is unknown and ignored (see vostreltool "
                             "--help)\n",
                             vst::escapedText(left[i].toStdString()).c_str());
        }
        return *app_;
    }

  private:
    int argc_ = 0;
    std::vector<char *> argv_;
    std::unique_ptr<ToolApplication> app_;
};

// Whether a box can be seen: a display is there, and not one no one looks
// at (offscreen, minimal), where a box would wait for a click that never
// comes.
bool boxesCanBeSeen() {
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    return checkDisplay().usable &&
           !(platform != nullptr && (std::strncmp(platform, "offscreen", 9) == 0 ||
                                     std::strncmp(platform, "minimal", 7) == 0));
}

// The box of a port that does not open at start, where it can be seen: the
// failure, the port and its device, the settings file and the ports.conf
// files, and a list of the ports to choose one from. A port chosen is kept
// in the user's ports.conf, and the start goes on with it; Quit, or a
// termination signal, ends the start.
enum class PortOffer { Quit, TryAgain };
PortOffer offerAnotherPort(QtStart &qt, Station &station, const PortOpenFailure &failed) {
    if (!boxesCanBeSeen())
        return PortOffer::Quit;
    qt.application();
    const PortChoiceFacts facts = portChoiceFacts(station);
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QStringLiteral("Error: Unable to open the port: %1 (%2)")
                        .arg(QString::fromLocal8Bit(failed.text.c_str()))
                        .arg(failed.code),
                    QMessageBox::NoButton);
    box.setInformativeText(
        portFailureDetails(facts, QFileInfo::exists(QString::fromLatin1(SettingsFileName)), true));
    QPushButton *choose =
        box.addButton(QString::fromUtf8("&Choose Port\u2026"), QMessageBox::ActionRole);
    QPushButton *quit = box.addButton(QStringLiteral("&Quit"), QMessageBox::RejectRole);
    box.setDefaultButton(quit);
    box.setEscapeButton(quit);
    fitTitle(box);
    bool stopped = false;
    std::unique_ptr<QSocketNotifier> notifier;
    if (terminationDescriptor() >= 0) {
        notifier =
            std::make_unique<QSocketNotifier>(terminationDescriptor(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&stopped] {
            takeTerminationNotes();
            stopped = true;
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->done(QDialog::Rejected);
        });
    }
    const std::unique_ptr<UserDialogs> dialogs = makeQtUserDialogs();
    for (;;) {
        box.exec();
        if (stopped || box.clickedButton() != choose)
            return PortOffer::Quit;
        PortScan scan;
        scan.lockDirectory = lockDirectoryFromEnvironment();
        const std::optional<std::string> chosen =
            dialogs->choosePort(nullptr, station.listPorts(scan), portChoiceNote(facts));
        if (stopped)
            return PortOffer::Quit;
        if (!chosen)
            continue;
        const PortChoiceKept kept = keepChosenPort(
            facts.port, *chosen, [&station](int port) { return station.deviceOfPort(port); });
        if (kept.ok)
            return PortOffer::TryAgain;
        dialogs->showMessage(nullptr,
                             MessageText{QStringLiteral("Error: The port could not be changed"),
                                         QString::fromStdString(kept.why) + QLatin1Char('.')});
        if (stopped)
            return PortOffer::Quit;
    }
}

// Logs the library's identity and model list; the identity is kept for the
// About box, so the library is not asked again while a worker may use it.
LibraryIdentity writeLibraryReport(Station &station) {
    const std::array<std::string, 4> identity = station.libraryIdentity();
    OutputLog.printf("\n%s\n", identity[0].c_str());
    for (std::size_t i = 1; i < identity.size(); ++i)
        OutputLog.printf("%s\n", identity[i].c_str());
    OutputLog.printf("Supported Mobiles:\n");
    for (const SupportedMobile *entry = station.models(); entry->HWId != 0; ++entry)
        OutputLog.printf("HWId: %d, %s\n", entry->HWId, entry->Name != nullptr ? entry->Name : "");
    return {identity[0], identity[1], identity[2], identity[3]};
}

// The window at the place it had when it last closed, where that place is
// still wholly on one of the screens; at its own place otherwise.
void openAtKeptPlace(QWidget &window, const QString &placeFile) {
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    window.move(placeToOpenAt(readKeptPlace(placeFile),
                              window.frameGeometry().size().expandedTo(window.sizeHint()), areas,
                              window.pos()));
}

// Runs the window and its message loop. Returns false when there is no
// display that answers.
bool runWindow(QtStart &qt, Station &station, const LibraryIdentity &library, TextLog &sensorLog) {
    const DisplayCheck display = checkDisplay();
    if (!display.usable) {
        std::fprintf(stderr, "%s\n", display.why.c_str());
        return false;
    }
    qt.application();
    std::unique_ptr<MainWindow> window;
    TFormMain *form = nullptr;
    try {
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"),
                                  QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));

        // SIGINT, SIGTERM and SIGHUP end the loop the way the close box does.
        std::unique_ptr<QSocketNotifier> notifier;
        if (terminationDescriptor() >= 0) {
            notifier =
                std::make_unique<QSocketNotifier>(terminationDescriptor(), QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
                takeTerminationNotes();
                QCoreApplication::quit();
            });
        }

        window = std::make_unique<MainWindow>(station, nullptr, library);
        form = &window->form();
        FormMain = form;
        if (sensorLog.isOpen())
            form->history().onSample = [&sensorLog](const SensorSample &sample) {
                writeSensorSample(sensorLog, sample);
            };
        // Should the GUI library end the process from inside the loop, the
        // worker is stopped without hand-overs to a window that is gone, and
        // the trace, the port and the log are closed as at a normal end.
        armUnplannedEndCleanup([&station, form] {
            HandOverQueue::instance().abandon();
            form->StopInitThread(false);
            station.closePort();
            OutputLog.close();
        });
        const QString placeFile = keptPlaceFile();
        openAtKeptPlace(*window, placeFile);
        window->show();
        QApplication::exec();
        QString why;
        if (!keepPlace(placeFile, window->pos(), why))
            std::fprintf(stderr, "vostreltool: the window's place is not kept: %s\n",
                         vst::escapedText(why.toStdString()).c_str());
    } catch (const std::exception &error) {
        showEscapedError(error.what());
    }
    UnplannedEndCleanup = nullptr;

    // The worker may still be reaching the phone; it must be gone before the
    // port closes. Its hand-overs need the window, which still exists.
    if (form != nullptr)
        form->StopInitThread(false);
    window.reset();
    // The records not yet in the shop database go now, within a bound; what
    // does not get there goes with a later run.
    if (Journal *journal = station.openJournal();
        journal != nullptr && journal->shopStatus().state != ShopStatus::State::Off &&
        journal->shopStatus().state != ShopStatus::State::Refused)
        journal->syncNow(ShopSyncAtExit);
    return true;
}

} // namespace

int runVostrelTool(int argc, char **argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
        arguments.emplace_back(argv[i]);
    const ToolOptions options = parseToolOptions(arguments);
    // Answered before anything is read, written or loaded, display or none.
    if (options.answer != ToolOptions::Answer::Run) {
        const std::string text = options.answer == ToolOptions::Answer::Help
                                     ? toolHelpText()
                                     : toolVersionText(toolVersion().toStdString());
        return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Qt's own display options decide where the window goes, as they decide
    // for Qt: the display check must look at the same place.
    if (options.platform)
        ::setenv("QT_QPA_PLATFORM", options.platform->c_str(), 1);
    if (options.display)
        ::setenv("DISPLAY", options.display->c_str(), 1);
    QtStart qt(argc, argv);

    Settings settings = readSettings(SettingsFileName);
    std::vector<std::string> settingsNotes = settingsCutByTheReader(SettingsFileName);
    const std::vector<std::string> refusedNames = keepFileSettingsInTheFolder(settings);
    settingsNotes.insert(settingsNotes.end(), refusedNames.begin(), refusedNames.end());
    if (!OutputLog.open(settings.LogFile.c_str())) {
        // Said where it can be seen: there is no log to say it in.
        std::fprintf(stderr, "vostreltool: cannot create the log %s: %s\n",
                     vst::escapedText(settings.LogFile).c_str(), OutputLog.openError().c_str());
        return 1;
    }
    OutputLog.printf("Using ComPort %d\n", settings.ComNumber);
    OutputLog.printf("BaudRate %ld\n", static_cast<long>(settings.BaudRate));
    for (const std::string &line : settingsNotes)
        OutputLog.printf("%s", line.c_str());
    // The record of the readings is a help, not the tool's purpose: one that
    // cannot be opened is told, and the tool runs without it.
    TextLog sensorLog;
    const char *sensorLogName = settings.SensorLog.c_str();
    if (!settings.SensorLog.empty() && !openSensorLog(sensorLog, sensorLogName)) {
        const char *why = sensorLog.openError().c_str();
        OutputLog.printf("SensorLog=%s cannot be opened: %s; no sensor record is kept\n",
                         sensorLogName, why);
        std::fprintf(stderr, "vostreltool: cannot open the sensor record %s: %s\n",
                     vst::escapedText(sensorLogName).c_str(), why);
    }

    // Everything of the library, the port and the phone on it, run by the
    // settings; the calibration journal is opened once the window has
    // painted (or when a phone needs it first).
    Station station(settings);
    station.session().LogLine = [](const char *line) { OutputLog.printf("%s", line); };
    station.useJournal(journalOptionsFor(settings, QStringLiteral("vostreltool"), toolVersion()));
    // A termination signal cuts the library call under way short (but not a
    // write once its erase is sent), so that the window ends at once even
    // while its thread waits in the library.
    station.stopOn(terminationWatchDescriptor(), [] { return lastTerminationSignal() != 0; });

    if (const std::optional<LibraryFailure> failed = station.loadLibrary()) {
        if (failed->kind == LibraryFailure::Kind::NotLoaded) {
            OutputLog.printf("Error: failure to load %s\n", ServiceLibraryFileName);
            std::fprintf(stderr, "vostreltool: %s\n", vst::escapedText(failed->detail).c_str());
        } else {
            OutputLog.printf("Error: failure to use %s:%s\n", ServiceLibraryFileName,
                             failed->detail.c_str());
        }
        station.close();
        OutputLog.close();
        return 1;
    }

    const LibraryIdentity identity = writeLibraryReport(station);

    int exitCode = 0;
    std::optional<PortOpenFailure> failed = station.openPort();
    while (failed) {
        const char *errorText = failed->text.c_str();
        const int32_t code = failed->code;
        OutputLog.printf("ZDK-Error: %s (%d)\n", errorText, code);
        // A failure, told where the user looks: the terminal, and a box when
        // the program was started from a desktop, which offers another port.
        std::fprintf(stderr, "vostreltool: ZDK-Error: %s (%d)\n",
                     vst::escapedText(errorText).c_str(), code);
        if (offerAnotherPort(qt, station, *failed) == PortOffer::Quit)
            break;
        failed = station.openPort();
    }
    if (failed) {
        exitCode = 1;
    } else {
        // With port discovery, port 1 is whatever is plugged in: the log
        // says which device it was, where the library can tell.
        if (const std::optional<std::string> &device = station.portDevice())
            OutputLog.printf("Port device: %s\n", device->c_str());
        if (const std::optional<std::string> &why = station.traceFailure())
            std::fprintf(stderr, "vostreltool: the protocol trace %s is not written: %s\n",
                         vst::escapedText(settings.TraceFile).c_str(),
                         vst::escapedText(*why).c_str());
        if (!runWindow(qt, station, identity, sensorLog))
            exitCode = 1;
    }
    station.close();
    OutputLog.close();
    return exitCode;
}

} // namespace vostrel
