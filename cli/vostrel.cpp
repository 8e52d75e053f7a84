// The subcommands of vostrel over one station: the library loaded and bound,
// the port opened, the phone reached, one operation, everything closed again
// in reverse order on every way out; the block operations (and history)
// with the calibration journal. What is vostrel's own is the command line
// and what it prints.
#include "cli/vostrel.h"

#include "block/block_file.h"
#include "cli/block_input.h"
#include "cli/cli_output.h"
#include "cli/command_line.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "link/outside_text.h"
#include "link/regular_file.h"
#include "link/standard_descriptors.h"
#include "link/termination_signals.h"
#include "phone/phone_texts.h"
#include "phone/sensor_record.h"
#include "phone/station.h"
#include "settings/settings.h"
#include "settings/settings_limits.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace vostrel::cli {

namespace {

#ifndef VST_VERSION
#error "VST_VERSION comes from the build"
#endif
constexpr const char *ProgramVersion = VST_VERSION;

// Every message: names from outside in it (files, devices, the library's
// texts) can hold control bytes or bytes that are no UTF-8.
void say(const std::string &text) {
    std::fprintf(stderr, "vostrel: %s\n", vst::escapedText(text).c_str());
}

// The standard descriptors that were closed when the program started.
vst::ClosedStandardDescriptors StartedWithout;

// Standard output, each piece whole; a failure is told, with its reason.
bool writeAll(const std::string &text) {
    if (StartedWithout.output) {
        say("cannot write to standard output: it is closed");
        return false;
    }
    if (const std::optional<std::string> why = writeWhole(STDOUT_FILENO, text)) {
        say("cannot write to standard output: " + *why);
        return false;
    }
    return true;
}

int interruptedCode() {
    return 128 + (lastTerminationSignal() != 0 ? lastTerminationSignal() : 2);
}

std::string stopSignalName() {
    switch (lastTerminationSignal()) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGINT";
    }
}

// A block operation a stop ended: told, with the signal's exit code.
int stoppedExit(const std::string &what) {
    say("stopped by " + stopSignalName() + " " + what);
    return interruptedCode();
}

std::string settingsFileOf(const CliRequest &request) {
    return request.settings.value_or("vostreltool.ini");
}

// The settings: a file named on the command line must be there; the one in
// the current folder is read when it exists. Options win over both.
std::optional<Settings> readSettingsFor(const CliRequest &request) {
    if (request.settings) {
        // Opened as the reader will open it: only a regular file, and the
        // open never waits.
        if (const vst::OpenedFile opened = vst::openFileForReading(*request.settings);
            !opened.ok()) {
            say("cannot read the settings file " + *request.settings + ": " + opened.reason);
            return std::nullopt;
        }
    }
    return readSettings(settingsFileOf(request).c_str());
}

// The settings of this run: the file's, with the command line's options
// winning over them.
Settings runSettings(Settings settings, const CliRequest &request) {
    settings.ComNumber = request.port.value_or(request.device ? 1 : settings.ComNumber);
    settings.BaudRate = request.baud.value_or(settings.BaudRate);
    settings.InitServiceModeDelay = request.delay.value_or(settings.InitServiceModeDelay);
    settings.WorkMode = request.workMode.value_or(settings.WorkMode);
    settings.VerifyWrite = settings.VerifyWrite && !request.noVerify;
    if (request.trace) {
        settings.DoTrace = true;
        settings.TraceFile = *request.trace;
    }
    return settings;
}

void sayWhy(const LibraryFailure &failed) {
    if (failed.kind == LibraryFailure::Kind::NotLoaded)
        say("cannot load " + std::string(ServiceLibraryFileName) + ": " + failed.detail);
    else
        say(std::string(ServiceLibraryFileName) + " lacks the entry point " + failed.detail);
}

// The longest vostrel waits at its end for its records to reach the shop
// database; what is not sent by then goes with a later run.
constexpr std::chrono::seconds ShopSyncAtExit{3};

// What the journal says of itself as it opens and as the shop database comes
// and goes: said on stderr, the shop's state once a change and not with
// --quiet; a journal that cannot be used, or was moved aside, always.
class JournalWatch {
  public:
    explicit JournalWatch(bool quiet) : quiet_(quiet) {}
    ~JournalWatch() {
        // The shop link's thread may still call; it must not reach a
        // watch that is gone.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->quiet = true;
    }
    JournalWatch(const JournalWatch &) = delete;
    JournalWatch &operator=(const JournalWatch &) = delete;

    void opened(Journal &journal) {
        const OpenReport &report = journal.openReport();
        if (!report.movedAside.isEmpty())
            say("the calibration journal " + journal.path().toStdString() +
                " was damaged: it was moved aside to " + report.movedAside.toStdString() +
                ", and a new one was made");
        if (report.error.failed())
            say("the calibration journal cannot be used: " + report.error.text.toStdString() +
                "; no block is written until it can");
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->quiet = quiet_;
        }
        journal.onShopStatusChanged([state = state_](const ShopStatus &status) {
            std::lock_guard<std::mutex> lock(state->mutex);
            const QString message = status.message();
            if (!state->quiet && !message.isEmpty())
                say(message.toStdString());
        });
        if (journal.shopStatus().state == ShopStatus::State::Refused && !quiet_)
            say(journal.shopStatus().message().toStdString());
        journal.startSync();
    }

  private:
    struct State {
        std::mutex mutex;
        bool quiet = true;
    };
    const bool quiet_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Whether the command works on the calibration journal.
bool usesJournal(Command command) {
    return command == Command::Info || command == Command::ReadBlock ||
           command == Command::WriteBlock || command == Command::Restore ||
           command == Command::History;
}

// The journal's records reach the shop at the end of a run, within a bound.
void syncAtExit(Journal *journal) {
    if (journal != nullptr && journal->shopStatus().state != ShopStatus::State::Off &&
        journal->shopStatus().state != ShopStatus::State::Refused)
        journal->syncNow(ShopSyncAtExit);
}

// One run against one phone: the station, and what the command line says of
// it.
class PhoneRun {
  public:
    PhoneRun(const CliRequest &request, const Settings &settings)
        : request_(request), station_(settings), watch_(request.quiet) {
        // A stop between two steps of an operation ends it before the next,
        // and the step under way is cut short where that is safe.
        station_.stopOn(terminationWatchDescriptor(), [] { return lastTerminationSignal() != 0; });
        // Each block kept is told; one that could not be kept is told even
        // with --quiet, and the operation goes on.
        station_.blocks().onKept = [this](BlockKind, const KeepOutcome &outcome) {
            if (outcome.result == KeepOutcome::Result::NotKept)
                say("a backup of block 67 could not be saved: " + outcome.why);
            else if (outcome.result == KeepOutcome::Result::Kept)
                note("backup: " + outcome.where);
        };
        if (usesJournal(request.command)) {
            station_.onJournalOpened = [this](Journal &journal) { watch_.opened(journal); };
            station_.useJournal(journalOptionsFor(settings, QStringLiteral("vostrel"),
                                                  QString::fromLatin1(ProgramVersion)));
            station_.blocks().onRecorded = [](const JournalEntry &entry,
                                              const JournalWrite &result) {
                if (!result.movedAside.empty())
                    say("the calibration journal was damaged: it was moved aside to " +
                        result.movedAside + ", and a new one was made");
                if (!result.durable)
                    say("the calibration journal cannot record the " +
                        recordKindLabel(entry.kind, entry.failedStep).toStdString() + ": " +
                        result.why);
            };
            // Opened at start, so that its state and a sync come first.
            station_.journal();
        }
    }
    ~PhoneRun() { syncAtExit(station_.openJournal()); }

    // Loads the library, opens the port and reaches the phone; an exit code
    // on failure.
    std::optional<int> open() {
        if (const std::optional<LibraryFailure> failed = station_.loadLibrary()) {
            sayWhy(*failed);
            return ExitFailure;
        }
        if (const std::optional<PortOpenFailure> failed = station_.openPort()) {
            say("cannot open port " + std::to_string(port()) + ": " + failed->text + " (" +
                std::to_string(failed->code) + ")");
            return ExitPortFailed;
        }
        if (const std::optional<std::string> &why = station_.traceFailure())
            say("the protocol trace " + station_.settings().TraceFile + " is not written: " + *why);
        return reach();
    }

    // The connect sequence until the phone answers, within the timeout.
    std::optional<int> reach() {
        const bool showProgress = !request_.quiet && ::isatty(STDERR_FILENO) == 1;
        const Reach reached = station_.reachPhone(
            request_.timeoutSeconds, terminationDescriptor(), [&](const ReachProgress &p) {
                if (showProgress)
                    std::fprintf(stderr,
                                 "\r\033[Kvostrel: waiting for the phone on port %d: %.1f s, "
                                 "%d attempts",
                                 port(), p.elapsedSeconds, p.attempts);
            });
        if (showProgress)
            std::fprintf(stderr, "\r\033[K");
        if (reached == Reach::Interrupted || stopRequested())
            return interruptedCode();
        if (reached == Reach::TimedOut) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", request_.timeoutSeconds);
            say("no phone answered on port " + std::to_string(port()) + " within " + seconds +
                " s (is it connected and switched on?)");
            return ExitNoPhone;
        }
        return std::nullopt;
    }

    Station &station() { return station_; }
    int32_t port() const { return station_.settings().ComNumber; }
    void note(const std::string &text) const {
        if (!request_.quiet)
            say(text);
    }

  private:
    const CliRequest &request_;
    Station station_;
    JournalWatch watch_;
};

// A write that did not finish, as the journal knows it, told on stderr.
void sayPendingWrite(Station &station) {
    const PendingAtConnect at = station.blocks().pendingAtConnect();
    if (!at.lookupFailed.empty())
        say("the calibration journal could not be asked whether a write to this phone is "
            "pending: " +
            at.lookupFailed);
    if (at.kind != PendingAtConnect::Kind::ThisPhone)
        return;
    say("a write of block 67 to this phone (" + station.session().Identity.flashSerial +
        ") did not finish: the write of " + at.pending->when + " (" + at.pending->where +
        ") may have left the block erased; vostrel restore --pending writes the values meant "
        "for it");
}

int transferExit(TransferStep failed) {
    say(transferFailure(failed).message);
    return failed == TransferStep::Verify     ? ExitVerifyFailed
           : failed == TransferStep::ReadBack ? ExitReadBackFailed
                                              : ExitTransferFailed;
}

int runInfo(const CliRequest &request, PhoneRun &run) {
    sayPendingWrite(run.station());
    const PhoneInfo info = phoneInfo(run.station().session());
    return writeAll(request.json ? infoJson(info) : infoText(info)) ? ExitDone : ExitFailure;
}

int runSensors(const CliRequest &request, PhoneRun &run) {
    Station &station = run.station();
    if (request.csv && !writeAll(sensorCsvHeader() + "\n"))
        return ExitFailure;
    for (int sample = 0; request.count == 0 || sample < request.count; ++sample) {
        if (sample > 0 && !pauseUnlessStopped(request.intervalSeconds))
            return interruptedCode();
        PollResult poll = station.poll();
        if (poll.stopped)
            return interruptedCode();
        if (!poll.answered) {
            // The line went away: the phone is looked for again, and the
            // sample is taken once it is back.
            station.dropConnection();
            run.note("the phone stopped answering; looking for it again");
            if (const std::optional<int> failed = run.reach())
                return *failed;
            poll = station.poll();
            if (poll.stopped)
                return interruptedCode();
        }
        const auto now = Clock::now();
        const std::optional<SensorData> readings = poll.answered && poll.sensorsRead
                                                       ? std::optional<SensorData>(poll.readings)
                                                       : std::nullopt;
        const std::string line = request.csv    ? sensorCsvLine(now, readings) + "\n"
                                 : request.json ? sampleJson(now, readings)
                                                : sampleText(now, readings);
        if (!writeAll(line))
            return ExitFailure;
        if (stopRequested())
            return interruptedCode();
    }
    return ExitDone;
}

int runReadBlock(const CliRequest &request, PhoneRun &run) {
    Station &station = run.station();
    const PhoneSession &session = station.session();
    if (!request.words && request.file == "-" && ::isatty(STDOUT_FILENO) == 1) {
        say("block 67 is 20 bytes of binary: name a FILE, send it to a pipe, or use --words");
        return ExitUsage;
    }
    if (const TransferStep failed = station.blocks().read(); failed == TransferStep::Stopped)
        return stoppedExit("before block 67 was read: nothing was written");
    else if (failed != TransferStep::Done)
        return transferExit(failed);
    sayPendingWrite(station);
    if (request.words)
        return writeAll(request.json ? wordsJson(session.PucWas, session.EeliteBlockVersion,
                                                 session.FlashSerial)
                                     : wordsText(session.PucWas))
                   ? ExitDone
                   : ExitFailure;
    if (request.file == "-") {
        const std::string bytes(session.PucWas.begin(), session.PucWas.end());
        return writeAll(bytes) ? ExitDone : ExitFailure;
    }
    if (const BlockFileWrite saved =
            saveBlockFile(QString::fromStdString(request.file), session.PucWas);
        !saved.ok) {
        say("cannot write the block file " + request.file + ": " + saved.reason.toStdString());
        return ExitFailure;
    }
    return ExitDone;
}

// A write that the rule refused before the phone was touched.
int refusedExit(const WriteOutcome &written) {
    if (written.step == TransferStep::Refused) {
        say("the write is refused, nothing was sent to the phone: " + written.refusal);
        return ExitFailure;
    }
    // The phone's own block could not be read, so no copy of it exists.
    const int code = transferExit(written.step);
    say("nothing was written: no copy of the phone's block 67 exists; give --without-backup to "
        "write all the same (this replaces whatever the phone holds)");
    return code;
}

int runWriteBlock(const CliRequest &request, PhoneRun &run, const PucWasRecord &block) {
    Station &station = run.station();
    const WriteOutcome written =
        station.blocks().write([&] { return block; }, WriteConsent{request.withoutBackup});
    if (!written.unrecorded.empty())
        say("the calibration journal cannot record how the write ended (" + written.unrecorded +
            "); it holds the write as pending");
    if (written.step == TransferStep::Stopped)
        return stoppedExit("before the erase: the phone's block 67 is as it was");
    const char *done =
        station.session().VerifyWrite ? "block 67 written and read back" : "block 67 written";
    // A stop once the erase had been sent waited for the write: the phone is
    // not left erased.
    if (written.step == TransferStep::Done && station.stopAsked())
        return stoppedExit(std::string("after the erase had been sent; the write was finished "
                                       "first: ") +
                           done);
    if (written.step == TransferStep::Done) {
        run.note(done);
        return ExitDone;
    }
    if (written.step == TransferStep::Refused ||
        (written.step == TransferStep::Read && !request.withoutBackup) ||
        written.step == TransferStep::NoPhoneBlock)
        return refusedExit(written);
    const int code = transferExit(written.step);
    if (written.pending) {
        const std::string where = written.keptAt
                                      ? *written.keptAt + " and in the calibration journal"
                                      : std::string("the calibration journal");
        say("the phone's block 67 may now be erased; the values meant for it are in " + where +
            ": run vostrel restore --pending when the phone is back");
    }
    return code;
}

// The record restore writes, by the choice on the command line.
RecordAnswer chosenRecord(const CliRequest &request, Journal &journal,
                          const std::optional<uint32_t> &serial) {
    switch (request.restore) {
    case RestoreChoice::NewestVerified:
        return journal.newestKnownBlock(*serial);
    case RestoreChoice::Pending:
        return journal.pendingWrite(*serial);
    default:
        return journal.byId(request.recordId);
    }
}

int runRestore(const CliRequest &request, PhoneRun &run) {
    Station &station = run.station();
    const std::optional<uint32_t> serial = station.session().FlashSerial;
    if (!serial) {
        say("the phone gives no serial number, so no record of it can be found; nothing was "
            "written");
        return ExitFailure;
    }
    const RecordAnswer answer = chosenRecord(request, station.journal(), serial);
    if (answer.error.failed()) {
        say("the calibration journal cannot be read: " + answer.error.text.toStdString());
        return ExitFailure;
    }
    const std::string phone = station.session().Identity.flashSerial;
    if (!answer.record) {
        say(request.restore == RestoreChoice::NewestVerified
                ? "the calibration journal holds no block known to have been on this phone (" +
                      phone + "); nothing was written"
            : request.restore == RestoreChoice::Pending
                ? "no write to this phone (" + phone + ") is pending; nothing was written"
                : "the calibration journal of this bench has no record " +
                      std::to_string(request.recordId) + "; nothing was written");
        return ExitFailure;
    }
    const JournalRecord &record = *answer.record;
    if (record.phone.serial != serial) {
        say("record " + std::to_string(request.recordId) + " is of " +
            (record.phone.serial ? "the phone " + formatFlashSerial(*record.phone.serial)
                                 : std::string("a phone that gave no serial number")) +
            ", not of this one (" + phone + "); nothing was written");
        return ExitFailure;
    }
    if (isErasedBlock(record.block)) {
        say("record " + std::to_string(request.recordId) +
            " is an erased block (every word 65535); nothing was written");
        return ExitFailure;
    }
    run.note("restoring the " + recordKindLabel(record.kind, record.failedStep).toStdString() +
             " of " + recordTimeText(record.time).toStdString() + " (" +
             recordPlaceText(record.origin).toStdString() + ")");
    return runWriteBlock(request, run, record.block);
}

int runHistory(const CliRequest &request, const Settings &settings) {
    JournalWatch watch(request.quiet);
    Journal journal(journalOptionsFor(settings, QStringLiteral("vostrel"),
                                      QString::fromLatin1(ProgramVersion)));
    watch.opened(journal);
    if (journal.openReport().error.failed())
        return ExitFailure;
    const int limit = request.limit == 0 ? -1 : request.limit;
    const RecordsAnswer answer =
        request.serial ? journal.history(*request.serial, limit) : journal.all(limit);
    syncAtExit(&journal);
    if (answer.error.failed()) {
        say("the calibration journal cannot be read: " + answer.error.text.toStdString());
        return ExitFailure;
    }
    if (answer.shop == ShopPart::Missing && !request.quiet)
        say("the shop database did not answer: these are this bench's records only");
    return writeAll(request.json  ? historyJson(answer.records, request.serial, answer.shop)
                    : request.csv ? historyCsv(answer.records)
                                  : historyText(answer.records))
               ? ExitDone
               : ExitFailure;
}

int runPorts(const CliRequest &request) {
    PortScan scan;
    scan.lockDirectory = lockDirectoryFromEnvironment();
    // The port numbers come from the library's own mapping, where it can tell.
    Station station;
    if ((station.loadLibrary() || !station.mapsPorts()) && !request.quiet)
        say("the library cannot tell which port reaches which device; use --device PATH");
    const PortListing listing = station.listPorts(scan);
    return writeAll(request.json ? portsJson(listing.devices, listing.mapping, listing.source)
                                 : portsText(listing.devices, listing.mapping, listing.source))
               ? ExitDone
               : ExitFailure;
}

int runVersion() {
    std::string text = std::string("vostrel ") + ProgramVersion + " (Vostrel Sensors Tool)\n";
    Station station;
    if (const std::optional<LibraryFailure> failed = station.loadLibrary()) {
        writeAll(text);
        sayWhy(*failed);
        return ExitFailure;
    }
    text += "library " + station.libraryPath() + ":\n";
    for (const std::string &line : station.libraryIdentity())
        text += "  " + line + "\n";
    return writeAll(text) ? ExitDone : ExitFailure;
}

} // namespace

int runVostrel(int argc, char **argv) {
    StartedWithout = vst::guardStandardDescriptors();
    catchTerminationSignals();
    // Qt Core for the command line, the block files and JSON; no event loop.
    QCoreApplication app(argc, argv);
    // Not QCoreApplication::arguments(): it decodes them as UTF-8 and turns
    // what is none into U+FFFD, so that such a file name would be lost.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    const ParseOutcome parsed = parseCommandLine(arguments);
    switch (parsed.kind) {
    case ParseOutcome::Kind::Help:
        return writeAll(helpText()) ? ExitDone : ExitFailure;
    case ParseOutcome::Kind::Version:
        return runVersion();
    case ParseOutcome::Kind::Usage:
        say(parsed.message);
        std::fprintf(stderr, "Try 'vostrel --help'.\n");
        return ExitUsage;
    case ParseOutcome::Kind::Run:
        break;
    }
    const CliRequest &request = parsed.request;
    std::optional<Settings> settings = readSettingsFor(request);
    if (!settings)
        return ExitFailure;
    std::vector<std::string> settingsNotes =
        settingsCutByTheReader(settingsFileOf(request).c_str());
    const std::vector<std::string> refusedNames = keepFileSettingsInTheFolder(*settings);
    settingsNotes.insert(settingsNotes.end(), refusedNames.begin(), refusedNames.end());
    for (const std::string &line : settingsNotes)
        if (!request.quiet)
            say(line.substr(0, line.find_last_not_of('\n') + 1));
    if (request.device)
        ::setenv("ZDK95EG_PORTS", request.device->c_str(), 1);
    if (request.command == Command::Ports)
        return runPorts(request);
    if (request.command == Command::History)
        return runHistory(request, *settings);

    const Settings settingsOfRun = runSettings(*settings, request);
    if (settingsOfRun.WorkMode <= 0) {
        // Such a work mode makes no attempt at all: no wait can end otherwise.
        const std::string mode = std::to_string(settingsOfRun.WorkMode);
        say((request.workMode ? "--work-mode " + mode
                              : "WorkMode=" + mode + " in " + settingsFileOf(request)) +
            " never reaches the phone: it makes no attempt to bring it into service mode "
            "(work mode 1 is service mode, 2 burn-in mode, 3 or more ZDK mode)");
        return request.workMode ? ExitUsage : ExitFailure;
    }

    // The block to write is read before anything touches the phone.
    std::optional<PucWasRecord> block;
    if (request.command == Command::WriteBlock) {
        const BlockInput input =
            request.file == "-" && StartedWithout.input
                ? BlockInput{std::nullopt, "cannot read a block from standard input: it is closed"}
                : readBlockToWrite(request.file);
        if (input.stopped)
            return interruptedCode();
        if (!input.block) {
            say(input.why);
            return ExitFailure;
        }
        block = input.block;
    }

    PhoneRun run(request, settingsOfRun);
    if (const std::optional<int> failed = run.open())
        return *failed;
    switch (request.command) {
    case Command::Info:
        return runInfo(request, run);
    case Command::Sensors:
        return runSensors(request, run);
    case Command::ReadBlock:
        return runReadBlock(request, run);
    case Command::WriteBlock:
        return runWriteBlock(request, run, *block);
    case Command::Restore:
        return runRestore(request, run);
    case Command::Off:
        if (!run.station().switchOff()) {
            if (stopRequested())
                return interruptedCode();
            say("the phone did not leave service mode (WMobileOff failed)");
            return ExitTransferFailed;
        }
        return ExitDone;
    case Command::Ports:
    case Command::History:
        break;
    }
    return ExitDone;
}

} // namespace vostrel::cli
