// The subcommands of vostrel over one phone session: the library loaded and
// bound, the port opened, the phone reached, one operation, everything closed
// again in reverse order on every way out.
#include "cli/vostrel.h"

#include "block/backups.h"
#include "block/block_file.h"
#include "cli/cli_output.h"
#include "cli/command_line.h"
#include "cli/phone_reach.h"
#include "cli/serial_ports.h"
#include "link/dynamic_library.h"
#include "link/termination_signals.h"
#include "phone/block_transfer.h"
#include "phone/phone_poll.h"
#include "phone/port_open.h"
#include "phone/sensor_record.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace vostrel::cli {

namespace {

constexpr const char *ProgramVersion = "1.1";

void say(const std::string &text) {
    std::fprintf(stderr, "vostrel: %s\n", text.c_str());
}

bool writeAll(std::FILE *out, const std::string &text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

int interruptedCode() {
    return 128 + (lastTerminationSignal() != 0 ? lastTerminationSignal() : 2);
}

// The settings: a file named on the command line must be there; the one in
// the current folder is read when it exists. Options win over both.
std::optional<Settings> readSettingsFor(const CliRequest &request) {
    std::string file = "vostreltool.ini";
    if (request.settings) {
        struct stat info {};
        if (::stat(request.settings->c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            ::access(request.settings->c_str(), R_OK) != 0) {
            say("cannot read the settings file " + *request.settings + ": " +
                (errno != 0 ? std::strerror(errno) : "not a regular file"));
            return std::nullopt;
        }
        file = *request.settings;
    }
    return readSettings(file.c_str());
}

// One run against one phone: what was opened is closed again, in reverse
// order, however the run ends.
class PhoneRun {
  public:
    PhoneRun(const CliRequest &request, const Settings &settings)
        : request_(request), settings_(settings) {}
    ~PhoneRun() { close(); }
    PhoneRun(const PhoneRun &) = delete;
    PhoneRun &operator=(const PhoneRun &) = delete;

    // Loads and binds the library; an exit code on failure.
    std::optional<int> loadLibrary() {
        if (!library_.load(ServiceLibraryFileName)) {
            say("cannot load " + std::string(ServiceLibraryFileName) + ": " + library_.error());
            return ExitFailure;
        }
        if (const char *missing = bindEntryPoints(
                session_.Zdk, [this](const char *name) { return library_.symbol(name); })) {
            say(std::string(ServiceLibraryFileName) + " lacks the entry point " + missing);
            return ExitFailure;
        }
        if (const SupportedMobile *list = session_.Zdk.WGetSupportedMobiles())
            session_.SupportedMobiles = list;
        return std::nullopt;
    }

    // Opens the port and reaches the phone; an exit code on failure.
    std::optional<int> reach() {
        session_.BaudRate = request_.baud.value_or(settings_.BaudRate);
        session_.InitServiceModeDelay = request_.delay.value_or(settings_.InitServiceModeDelay);
        session_.WorkMode = request_.workMode.value_or(settings_.WorkMode);
        session_.VerifyWrite = settings_.VerifyWrite && !request_.noVerify;
        const int32_t port = request_.port.value_or(request_.device ? 1 : settings_.ComNumber);
        if (const std::optional<PortOpenFailure> failed = openPhonePort(session_, port)) {
            say("cannot open port " + std::to_string(port) + ": " + failed->text + " (" +
                std::to_string(failed->code) + ")");
            return ExitPortFailed;
        }
        portOpen_ = true;
        const std::optional<std::string> trace =
            request_.trace      ? request_.trace
            : settings_.DoTrace ? std::optional<std::string>(settings_.TraceFile)
                                : std::nullopt;
        if (trace) {
            session_.Zdk.WComStartDebugging(session_.PortHandle, trace->c_str());
            tracing_ = true;
        }
        session_.Zdk.WConfigLibrary(2);
        return reachAgain(port);
    }

    // The connect sequence until the phone answers, within the timeout.
    std::optional<int> reachAgain(int32_t port) {
        const bool showProgress = !request_.quiet && ::isatty(STDERR_FILENO) == 1;
        const Reach reached =
            reachPhone(session_, request_.timeoutSeconds, [&](const ReachProgress &p) {
                if (showProgress)
                    std::fprintf(stderr,
                                 "\r\033[Kvostrel: waiting for the phone on port %d: %.1f s, "
                                 "%d attempts",
                                 port, p.elapsedSeconds, p.attempts);
            });
        if (showProgress)
            std::fprintf(stderr, "\r\033[K");
        if (reached == Reach::Interrupted || stopRequested())
            return interruptedCode();
        if (reached == Reach::TimedOut) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", request_.timeoutSeconds);
            say("no phone answered on port " + std::to_string(port) + " within " + seconds +
                " s (is it connected and switched on?)");
            return ExitNoPhone;
        }
        return std::nullopt;
    }

    PhoneSession &session() { return session_; }
    void note(const std::string &text) const {
        if (!request_.quiet)
            say(text);
    }

    void close() {
        if (portOpen_) {
            if (tracing_)
                session_.Zdk.WComSopDebugging(session_.PortHandle);
            session_.Zdk.WComClose(session_.PortHandle);
            portOpen_ = false;
        }
        session_.Zdk = ZdkEntryPoints{};
        library_.unload();
    }

  private:
    const CliRequest &request_;
    const Settings &settings_;
    PhoneSession session_;
    DynamicLibrary library_;
    bool portOpen_ = false;
    bool tracing_ = false;
};

std::unique_ptr<BlockBackups> backupsFromSettings(const Settings &settings) {
    if (!settings.BackupEnabled)
        return nullptr;
    return std::make_unique<BlockBackups>(
        !settings.BackupFolder.empty() ? QString::fromLocal8Bit(settings.BackupFolder.c_str())
                                       : defaultBackupRoot());
}

// Keeps a backup; a failure is told and the operation goes on.
std::optional<QString> backUp(const PhoneRun &run, const BlockBackups *backups,
                              const PhoneSession &session, const PucWasRecord &record,
                              BackupKind kind) {
    if (backups == nullptr)
        return std::nullopt;
    const BackupResult saved = backups->save(session.FlashSerial, record, kind);
    if (saved.outcome == BackupResult::Outcome::Failed) {
        say("a backup of block 67 could not be saved: " + saved.error.toStdString());
        return std::nullopt;
    }
    if (saved.outcome == BackupResult::Outcome::Saved)
        run.note("backup: " + saved.path.toStdString());
    return saved.path;
}

int transferExit(TransferStep failed) {
    say(transferFailure(failed).message);
    return failed == TransferStep::Verify ? ExitVerifyFailed : ExitTransferFailed;
}

int runInfo(const CliRequest &request, PhoneRun &run) {
    const PhoneInfo info = phoneInfo(run.session());
    return writeAll(stdout, request.json ? infoJson(info) : infoText(info)) ? ExitDone
                                                                            : ExitFailure;
}

int runSensors(const CliRequest &request, PhoneRun &run, int32_t port) {
    PhoneSession &session = run.session();
    if (request.csv && !writeAll(stdout, sensorCsvHeader() + "\n"))
        return ExitFailure;
    for (int sample = 0; request.count == 0 || sample < request.count; ++sample) {
        if (sample > 0 && !pauseUnlessStopped(request.intervalSeconds))
            return interruptedCode();
        PollResult poll = pollPhone(session);
        if (!poll.answered) {
            // The line went away: the phone is looked for again, and the
            // sample is taken once it is back.
            dropConnection(session);
            run.note("the phone stopped answering; looking for it again");
            if (const std::optional<int> failed = run.reachAgain(port))
                return *failed;
            poll = pollPhone(session);
        }
        const auto now = Clock::now();
        const std::optional<SensorData> readings = poll.answered && poll.sensorsRead
                                                       ? std::optional<SensorData>(poll.readings)
                                                       : std::nullopt;
        const std::string line = request.csv    ? sensorCsvLine(now, readings) + "\n"
                                 : request.json ? sampleJson(now, readings)
                                                : sampleText(now, readings);
        if (!writeAll(stdout, line))
            return ExitFailure;
        if (stopRequested())
            return interruptedCode();
    }
    return ExitDone;
}

int runReadBlock(const CliRequest &request, const Settings &settings, PhoneRun &run) {
    PhoneSession &session = run.session();
    if (!request.words && request.file == "-" && ::isatty(STDOUT_FILENO) == 1) {
        say("block 67 is 20 bytes of binary: name a FILE, send it to a pipe, or use --words");
        return ExitUsage;
    }
    if (const TransferStep failed = readPhoneBlock(session); failed != TransferStep::Done)
        return transferExit(failed);
    const std::unique_ptr<BlockBackups> backups = backupsFromSettings(settings);
    backUp(run, backups.get(), session, session.PucWas, BackupKind::Read);
    if (request.words)
        return writeAll(stdout, request.json ? wordsJson(session.PucWas, session.EeliteBlockVersion,
                                                         session.FlashSerial)
                                             : wordsText(session.PucWas))
                   ? ExitDone
                   : ExitFailure;
    if (request.file == "-") {
        const std::string bytes(session.PucWas.begin(), session.PucWas.end());
        return writeAll(stdout, bytes) ? ExitDone : ExitFailure;
    }
    if (!writeBlockFile(QString::fromStdString(request.file), session.PucWas)) {
        say("cannot write the block file " + request.file);
        return ExitFailure;
    }
    return ExitDone;
}

std::optional<PucWasRecord> readInputBlock(const std::string &file) {
    if (file != "-")
        return readBlockFile(QString::fromStdString(file));
    PucWasRecord record{};
    std::size_t got = 0;
    while (got < record.size()) {
        const std::size_t n = std::fread(record.data() + got, 1, record.size() - got, stdin);
        if (n == 0)
            return std::nullopt;
        got += n;
    }
    return record;
}

int runWriteBlock(const CliRequest &request, const Settings &settings, PhoneRun &run,
                  const PucWasRecord &block) {
    PhoneSession &session = run.session();
    const std::unique_ptr<BlockBackups> backups = backupsFromSettings(settings);
    // The phone's own block is kept first, so that it can always be put back.
    if (const TransferStep failed = readPhoneBlock(session); failed != TransferStep::Done)
        return transferExit(failed);
    backUp(run, backups.get(), session, session.PucWas, BackupKind::Read);
    std::optional<QString> kept;
    const TransferStep failed = writePhoneBlock(session, [&] {
        kept = backUp(run, backups.get(), session, block, BackupKind::Write);
        return block;
    });
    if (failed == TransferStep::Done) {
        run.note(session.VerifyWrite ? "block 67 written and read back" : "block 67 written");
        return ExitDone;
    }
    const int code = transferExit(failed);
    if (session.Pending) {
        std::string where =
            kept ? kept->toStdString() : std::string("the file you wrote from, ") + request.file;
        say("the phone's block 67 may now be erased; the values meant for it are in " + where +
            ": run vostrel write-block on that file when the phone is back");
    }
    return code;
}

int runPorts(const CliRequest &request) {
    PortScan scan;
    scan.lockDirectory = lockDirectoryFromEnvironment();
    // The port numbers come from the library's own mapping, where it can tell.
    DynamicLibrary library;
    ZdkEntryPoints zdk;
    if (library.load(ServiceLibraryFileName) &&
        bindEntryPoints(zdk, [&library](const char *name) { return library.symbol(name); }) ==
            nullptr &&
        zdk.WComPortDevice != nullptr) {
        scan.mapper = [&zdk](int index) { return portDevice(zdk, index + 1); };
    } else if (!request.quiet) {
        say("the library cannot tell which port reaches which device; use --device PATH");
    }
    const std::vector<SerialPortInfo> ports = listSerialPorts(scan);
    std::vector<PortMapping> mapping;
    for (int port = 1; scan.mapper && port <= MappingShown; ++port) {
        const std::optional<std::string> device = scan.mapper(port - 1);
        if (!device)
            break;
        mapping.push_back({port, *device});
    }
    return writeAll(stdout, request.json ? portsJson(ports, mapping) : portsText(ports, mapping))
               ? ExitDone
               : ExitFailure;
}

int runVersion() {
    std::string text = std::string("vostrel ") + ProgramVersion + " (Vostrel Sensors Tool)\n";
    DynamicLibrary library;
    ZdkEntryPoints zdk;
    if (!library.load(ServiceLibraryFileName)) {
        writeAll(stdout, text);
        say("cannot load " + std::string(ServiceLibraryFileName) + ": " + library.error());
        return ExitFailure;
    }
    if (const char *missing =
            bindEntryPoints(zdk, [&library](const char *name) { return library.symbol(name); })) {
        writeAll(stdout, text);
        say(std::string(ServiceLibraryFileName) + " lacks the entry point " + missing);
        return ExitFailure;
    }
    text += "library " + library.path() + ":\n";
    for (const std::string &line : libraryIdentity(zdk))
        text += "  " + line + "\n";
    return writeAll(stdout, text) ? ExitDone : ExitFailure;
}

} // namespace

int runVostrel(int argc, char **argv) {
    catchTerminationSignals();
    // Qt Core for the command line, the block files and JSON; no event loop.
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const ParseOutcome parsed = parseCommandLine(arguments);
    switch (parsed.kind) {
    case ParseOutcome::Kind::Help:
        return writeAll(stdout, helpText()) ? ExitDone : ExitFailure;
    case ParseOutcome::Kind::Version:
        return runVersion();
    case ParseOutcome::Kind::Usage:
        std::fprintf(stderr, "vostrel: %s\nTry 'vostrel --help'.\n", parsed.message.c_str());
        return ExitUsage;
    case ParseOutcome::Kind::Run:
        break;
    }
    const CliRequest &request = parsed.request;
    std::optional<Settings> settings = readSettingsFor(request);
    if (!settings)
        return ExitFailure;
    for (const std::string &why : keepFileSettingsInTheFolder(*settings))
        if (!request.quiet)
            std::fprintf(stderr, "vostrel: %s", why.c_str());
    if (request.device)
        ::setenv("ZDK95EG_PORTS", request.device->c_str(), 1);
    if (request.command == Command::Ports)
        return runPorts(request);

    // The block to write is read before anything touches the phone.
    std::optional<PucWasRecord> block;
    if (request.command == Command::WriteBlock) {
        block = readInputBlock(request.file);
        if (!block) {
            say("cannot read a block from " + request.file + " (a block file holds 20 bytes)");
            return ExitFailure;
        }
    }

    PhoneRun run(request, *settings);
    if (const std::optional<int> failed = run.loadLibrary())
        return *failed;
    if (const std::optional<int> failed = run.reach())
        return *failed;
    const int32_t port = request.port.value_or(request.device ? 1 : settings->ComNumber);
    switch (request.command) {
    case Command::Info:
        return runInfo(request, run);
    case Command::Sensors:
        return runSensors(request, run, port);
    case Command::ReadBlock:
        return runReadBlock(request, *settings, run);
    case Command::WriteBlock:
        return runWriteBlock(request, *settings, run, *block);
    case Command::Off:
        if (run.session().Zdk.WMobileOff(run.session().PortHandle) == 0) {
            say("the phone did not leave service mode (WMobileOff failed)");
            return ExitTransferFailed;
        }
        return ExitDone;
    case Command::Ports:
        break;
    }
    return ExitDone;
}

} // namespace vostrel::cli
