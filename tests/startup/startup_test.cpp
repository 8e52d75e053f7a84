// The start-up and shutdown of the real tool, one row a situation: what the
// log holds, which library calls were made in which order, the exit code.
#include "tests/startup/tool_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace startuptest {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Identity and models every run's library reports unless a row says otherwise.
const Env BaseLibrary = {
    {"ZDKTEST_VERSION", "Zdk Test Version 4.2"},
    {"ZDKTEST_COPYRIGHT", "Copyright Test Makers"},
    {"ZDKTEST_COMPILE_DATE", "Jan 02 2026"},
    {"ZDKTEST_COMPILE_TIME", "01:02:03"},
    {"ZDKTEST_MODELS", "257:Kestrel K1,514:Heron H2"},
};

// Two codes for one failed open: the text is asked for with the first, 5, while the log line
// carries the second, 7. The entry with the codes must stay first, because the test body
// recognises a failing port by the name in PortFails[0].
const Env PortFails = {{"ZDKTEST_OPEN_ERROR_CODES", "5,7"},
                       {"ZDKTEST_OPEN_ERROR_TEXT", "Port is busy"}};

// Works on a copy of base, so the shared lists stay as they are. A name already there gets the new
// value in place and a new name is appended; calls can be nested, and the outermost one wins.
Env with(Env base, const Env &more) {
    for (const auto &[name, value] : more) {
        // Structured bindings could not be captured by name before C++20, so the lambda makes a
        // reference of its own.
        auto same = std::find_if(base.begin(), base.end(),
                                 [&name = name](const auto &entry) { return entry.first == name; });
        if (same != base.end())
            same->second = value;
        else
            base.emplace_back(name, value);
    }
    return base;
}

// The defaults are those of the settings, so a run without a settings file needs no arguments. The
// number is the one set by the user, not the index passed to the open: ComNumber=3 logs "Using
// ComPort 3" and opens 2.
std::string startLines(int comNumber = 1, long baudRate = 57600) {
    return "Using ComPort " + std::to_string(comNumber) + "\nBaudRate " + std::to_string(baudRate) +
           "\n";
}

// The identity texts and model lines as the library of the base environment
// gives them; models as written for ZDKTEST_MODELS, up to the first id 0.
std::string reportLines(const std::string &models = "257:Kestrel K1,514:Heron H2",
                        const std::string &version = "Zdk Test Version 4.2") {
    // The leading line feed puts a blank line between what was logged before and the identity
    // texts.
    std::string text = "\n" + version + "\nCopyright Test Makers\nJan 02 2026\n01:02:03\n";
    text += "Supported Mobiles:\n";
    std::size_t start = 0;
    // The word "null" asks the test library for a null list and an empty text for an empty one.
    // Both leave the heading without model lines.
    while (models != "null" && start < models.size()) {
        std::size_t comma = models.find(',', start);
        if (comma == std::string::npos)
            comma = models.size();
        // For "257:Kestrel K1,514:Heron H2" the first item is "257:Kestrel K1", which splits at
        // its colon into the id 257 and the name Kestrel K1. Without a colon, as in "5", the whole
        // item is the id.
        const std::string item = models.substr(start, comma - start);
        const std::size_t colon = item.find(':');
        const std::string id = item.substr(0, colon);
        if (id == "0")
            break;
        // A model without a name is written with an empty one.
        const std::string name = colon == std::string::npos ? "" : item.substr(colon + 1);
        text += "HWId: " + id + ", " + name + "\n";
        // After the last item comma equals the length of the text, so start moves past the end and
        // the loop stops.
        start = comma + 1;
    }
    return text;
}

// The calls up to the end of the report, in the order the tool makes them. They come before the
// port is opened, so rows with a failing port expect them too.
const std::vector<std::string> ReportCalls = {"load",
                                              "WLibraryVersion",
                                              "WLibraryCopyright",
                                              "WLibraryCompileDate",
                                              "WLibraryCompileTime",
                                              "WGetSupportedMobiles"};

// Takes the first list by value and extends the copy, so ReportCalls and PortFailCalls can be
// reused by many rows.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One run of the tool: what lies in the sandbox, how the run is ended, and what must be found
// afterwards. The defaults let a row name just what differs. Rows use designated initializers,
// which must follow the order of declaration, so moving a member breaks the rows that name it.
struct StartupCase {
    const char *name = "";
    std::optional<std::string> settings = std::nullopt; // vostreltool.ini; none: no file
    Library beside = Library::Complete;                 // the library beside the executable
    Env environment = BaseLibrary;
    int endSignal = 0; // a run with a window, ended by this signal
    // None: 1 for a run that cannot open its port or create its log (both are
    // failures, told on stderr), 0 otherwise.
    std::optional<int> exitCode = std::nullopt;
    // A null name changes two further checks: the expected exit code becomes 1 unless the row sets
    // one, and the working folder must hold the same files after the run as before.
    const char *logName = "output.log"; // nullptr: no log may appear
    std::string log = {};               // expected log text, exactly
    // Matched as a subsequence: other calls may lie between these, but the order must hold.
    std::vector<std::string> callsInOrder = {};
    // A prefix can cover many calls: "W" forbids every call whose name begins with that letter,
    // while "load" forbids loading.
    std::vector<std::string> absentCalls = {}; // call-name prefixes that must not occur
    // Runs after the library and the settings file are in place and before the tool starts, so it
    // can change the mode of the settings file or put other things beside it.
    std::function<void(ToolSandbox &)> prepare = nullptr;
    bool unprivileged = false;
    bool trace = false;       // a window run whose trace must be stopped before the port closes
    const char *program = ""; // relative to the sandbox; empty: bin/vostreltool
    // The empty default matches whatever the tool writes there, so stderr is checked just where a
    // row gives a text.
    const char *standardError = ""; // text the tool's stderr must contain
    // The start of the recorded call after which the signal is to be sent. By default that is the
    // first service mode call, which is made once the window's loop runs. The closing blank ends
    // the function's name.
    const char *signalAfter = "WInitServiceMode ";
    std::vector<std::string> absentFiles = {}; // relative to the working folder
    // Applied to the log before it is compared, when set.
    std::function<std::string(const std::string &)> logView = nullptr;
    std::vector<std::string> arguments = {}; // after the program's name
};

// The line after an open that succeeded, with the test library's default
// device for the port index.
std::string portDeviceLine(int32_t portIndex = 0) {
    // The index is the port number less one, so ComNumber=3 gives /dev/ttyTest2.
    return "Port device: /dev/ttyTest" + std::to_string(portIndex) + "\n";
}

// The default 7 is the second code of PortFails, the one asked for after the error text was
// fetched.
std::string portErrorLine(int code = 7, const std::string &text = "Port is busy") {
    return "ZDK-Error: " + text + " (" + std::to_string(code) + ")\n";
}

// The error is asked for, turned into text and asked for again, then the library is unloaded. No
// close appears, because the port was not opened.
const std::vector<std::string> PortFailCalls = {"WComGetLastError", "WComGetErrorString 5",
                                                "WComGetLastError", "unload"};
// A port that did not open has no handle to configure, trace or close, so none of these may follow
// the failed open.
const std::vector<std::string> NothingAfterFailedOpen = {"WComStartDebugging", "WConfigLibrary",
                                                         "WComClose",          "WInitServiceMode",
                                                         "WComSopDebugging",   "WComPortDevice"};

// A hundred thousand foreign sections carry the same key names with other values. They must be
// skipped, and the one [Common] section at the very end must still be reached and give 4.
std::string longSettingsFile() {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "[Other" + std::to_string(i) + "]\nComNumber=9\nBaudRate=1200\n";
    return text + "[Common]\nComNumber=4\n";
}

// One line of 100 000 characters: its first 1023-character piece is a key
// line of its own, and the piece after it reads as "ComNumber=5" followed by
// blanks.
std::string hundredThousandCharacterLine() {
    // "Padding=" has 8 characters and 1015 letters follow, so the first piece ends exactly at 1023
    // and the next begins with "ComNumber=5".
    std::string line = "[Common]\nPadding=" + std::string(1023 - 8, 'p') + "ComNumber=5";
    // The 9 characters of "[Common]" and its line feed do not count towards the long line. So far
    // that line has 8 + 1015 + 11 = 1034 characters, and 98966 blanks bring it to 100000.
    line += std::string(100000 - (line.size() - 9), ' ');
    return line + "\n";
}

// The notes on over-long lines, each up to "takes at a time": what follows
// names the line's content, which for random bytes is told elsewhere.
std::string overLongLinePrefixes(const std::string &text) {
    // Works out the expected notes from the bytes of the file itself, with the same limit and the
    // same idea of a line end as the tool's messages. The number counts from 0 and is written one
    // higher.
    std::string notes;
    int number = 0;
    for (std::size_t start = 0; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        // The last line may lack a line feed; it then runs to the end of the text.
        std::size_t length = (end == std::string::npos ? text.size() : end) - start;
        // A carriage return is left out of the count only in front of a line feed. One that ends
        // the text without a line feed still counts.
        if (end != std::string::npos && length > 0 && text[end - 1] == '\r')
            --length; // CR LF is a line end

        // A line of exactly 1023 characters fits in one piece and gets no note; 1024 is the first
        // length that does.
        if (length > 1023)
            notes += "vostreltool.ini line " + std::to_string(number + 1) + " has " +
                     std::to_string(length) +
                     " characters, more than the 1023 the settings reader "
                     "takes at a time\n";
        // When the text ends in a line feed, start becomes the size of the text and the loop ends,
        // so no empty extra line is counted.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return notes;
}

// The counterpart of overLongLinePrefixes: each note in the log is cut right after the mark, so
// both sides end at the same word. Other lines pass unchanged and are still compared in full.
std::string cutNotesToTheirPrefix(const std::string &log) {
    static const std::string mark = "takes at a time";
    std::string view;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("vostreltool.ini line ", 0) == 0 && line.find(mark) != std::string::npos)
            line.resize(line.find(mark) + mark.size());
        // getline drops the line feed, so it is put back, also behind a last line that had none.
        view += line + "\n";
    }
    return view;
}

// Makes 64 KiB of bytes that look random but are the same on each call. The row depends on that:
// it calls this once for the file and once more to work out the notes.
std::string binarySettingsFile() {
    std::string bytes;
    uint32_t state = 12345;
    for (int i = 0; i < 64 * 1024; ++i) {
        // The arithmetic is unsigned, so the overflow wraps by definition and gives the same bytes
        // on each platform.
        state = state * 1103515245u + 12345u;
        // The highest byte is taken because the low bits of such a generator repeat after short
        // periods.
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

// Ends right after the equals sign: a row appends the value and a line feed, and can go on with
// more [Debug] keys or a new section.
const std::string TracedWindow = "[Common]\nSensorsUpdateDelay=1\n[Debug]\nDoTrace=";

// Builds the table of runs. A row with an end signal opens a window and is ended from outside. A
// row without one must end by itself, through a failing port, library, display or log, or it would
// run into the time limit.
std::vector<StartupCase> startupCases() {
    std::vector<StartupCase> rows;
    // Three logs that many rows share: up to the report, with the device line of an opened port,
    // and with the error line of a failed one. They differ only after the models.
    const std::string reportLog = startLines() + reportLines();
    const std::string normalLog = reportLog + portDeviceLine();
    const std::string failedPortLog = reportLog + portErrorLine();

    // The plain run that others vary. The defaults reach the library as port index 0, 57600 baud
    // and a delay of 10, and the 7 in the later calls must come back in the close. The end by a
    // signal switches no phone off, so WMobileOff is forbidden.
    rows.push_back({.name = "NoSettingsFile",
                    .settings = std::nullopt,
                    .endSignal = SIGTERM,
                    .log = normalLog,
                    .callsInOrder = concat(
                        ReportCalls, {"WComOpen 0 57600", "WComPortDevice 0", "WConfigLibrary 2",
                                      "WInitServiceMode 7 1 10", "WComClose 7", "unload"}),
                    .absentCalls = {"WComStartDebugging", "WComSopDebugging", "WComGetLastError",
                                    "WMobileOff"}});
    // What Qt does not take is told and ignored; the run is as without it.
    rows.push_back(
        {.name = "UnknownArgumentIsToldAndIgnored",
         .endSignal = SIGTERM,
         .log = normalLog,
         .callsInOrder = {"WComOpen 0 57600", "WInitServiceMode 7 1 10", "WComClose 7"},
         .standardError = "vostreltool: the argument --frobnicate is unknown and ignored",
         .arguments = {"-reverse", "--frobnicate"}});
    // Four runs under one row name. That works because the name of the test also carries the index
    // of the row.
    for (const char *spelling : {"YES", "yes", "On", "tRuE"}) {
        rows.push_back({.name = "DoTraceInAnyCase",
                        .settings = TracedWindow + spelling + "\n",
                        .endSignal = SIGTERM,
                        .log = normalLog,
                        .callsInOrder = {"WComOpen 0 57600", "WComPortDevice 0",
                                         "WComStartDebugging 7 trace.log", "WConfigLibrary 2",
                                         "WInitServiceMode 7 1 10", "WComSopDebugging 7",
                                         "WComClose 7", "unload"},
                        .trace = true});
    }
    // The name proto-01.txt has exactly twelve characters, the most this setting keeps, so it must
    // reach the library uncut. The row also covers the end by SIGINT.
    rows.push_back(
        {.name = "TraceFileNamed",
         .settings = TracedWindow + "yes\nTraceFile=proto-01.txt\n",
         .endSignal = SIGINT,
         .log = normalLog,
         .callsInOrder = {"WComStartDebugging 7 proto-01.txt", "WComSopDebugging 7", "WComClose 7"},
         .trace = true});
    // A trace the library cannot start is told on stderr with the library's
    // reason; the run goes on, and the trace is stopped all the same.
    rows.push_back(
        {.name = "TraceThatCannotBeStartedIsTold",
         .settings = TracedWindow + "yes\n",
         .environment = with(BaseLibrary, {{"ZDKTEST_FAIL", "WComStartDebugging"}}),
         .endSignal = SIGTERM,
         .log = normalLog,
         .callsInOrder = {"WComStartDebugging 7 trace.log", "WComGetLastError",
                          "WComGetErrorString 0", "WConfigLibrary 2", "WComSopDebugging 7",
                          "WComClose 7"},
         .standardError =
             "vostreltool: the protocol trace trace.log is not written: Test port error\n"});
    // A closed terminal ends the run in order too: trace stopped, port closed.
    rows.push_back(
        {.name = "SighupEndsLikeTheCloseBox",
         .settings = TracedWindow + "yes\n",
         .endSignal = SIGHUP,
         .log = normalLog,
         .callsInOrder = {"WComStartDebugging 7 trace.log", "WComSopDebugging 7", "WComClose 7"},
         .absentCalls = {"WMobileOff"},
         .trace = true});
    // A display that does not answer: one line on stderr and exit 1, after an
    // orderly end (the port closed), instead of Qt's abort.
    rows.push_back(
        {.name = "DisplayThatDoesNotAnswer",
         .environment = with(BaseLibrary, {{"DISPLAY", ":59123"}}),
         .exitCode = 1,
         .log = normalLog,
         .callsInOrder = {"WComOpen 0 57600", "WConfigLibrary 2", "WComClose 7", "unload"},
         .absentCalls = {"WInitServiceMode"},
         .standardError = "vostreltool: the X display :59123 does not answer"});
    // The value is compared as a whole, blanks included: "YES " is not "YES", so no trace is
    // started and none is stopped.
    rows.push_back({.name = "DoTraceWithTrailingBlankIsOff",
                    .settings = TracedWindow + "YES \n",
                    .endSignal = SIGTERM,
                    .log = normalLog,
                    .callsInOrder = {"WComOpen 0 57600", "WConfigLibrary 2", "WComClose 7"},
                    .absentCalls = {"WComStartDebugging", "WComSopDebugging"}});
    // Follows each value to its place: ComNumber=3 opens index 2 and names /dev/ttyTest2, the baud
    // rate becomes the second argument of the open, the delay 4 the last one of WInitServiceMode,
    // and the log goes to run.log.
    rows.push_back({.name = "SettingsReachTheLibrary",
                    .settings = "[Common]\nComNumber=3\nBaudRate=115200\nInitServiceModeDelay=4\n"
                                "SensorsUpdateDelay=1\n[Debug]\nLogFile=run.log\n",
                    .endSignal = SIGTERM,
                    .logName = "run.log",
                    .log = startLines(3, 115200) + reportLines() + portDeviceLine(2),
                    .callsInOrder = {"WComOpen 2 115200", "WComPortDevice 2", "WConfigLibrary 2",
                                     "WInitServiceMode 7 1 4", "WComClose 7"}});
    // The device the open port reached is logged once, after the port has
    // opened and before the trace starts, when the library can tell it.
    rows.push_back(
        {.name = "PortDeviceNamedAfterTheOpen",
         .settings = "[Common]\nComNumber=2\nSensorsUpdateDelay=1\n[Debug]\nDoTrace=yes\n",
         .environment = with(BaseLibrary, {{"ZDKTEST_PORT_DEVICE",
                                            "/dev/serial/by-id/usb-Test_Cable_%d-if00-port0"}}),
         .endSignal = SIGTERM,
         .log = startLines(2) + reportLines() +
                "Port device: /dev/serial/by-id/usb-Test_Cable_1-if00-port0\n",
         .callsInOrder = {"WGetSupportedMobiles", "WComOpen 1 57600", "WComPortDevice 1",
                          "WComStartDebugging 7 trace.log", "WConfigLibrary 2"},
         .trace = true});
    // This library offers just the required entry points. The missing device query must not count
    // as a binding failure: the run goes on to its normal end and the log merely lacks the device
    // line.
    rows.push_back({.name = "LibraryWithoutPortDeviceLogsNoDevice",
                    .beside = Library::OnlyRequired,
                    .endSignal = SIGTERM,
                    .log = reportLog,
                    .callsInOrder = {"WComOpen 0 57600", "WConfigLibrary 2",
                                     "WInitServiceMode 7 1 10", "WComClose 7"}});
    // Both answers mean that the device is not known. Unlike with the library that lacks the
    // function, the call is made here, but it leaves no line in the log.
    for (const char *unknown : {"none", ""}) {
        rows.push_back({.name = "PortDeviceNotKnownLogsNoDevice",
                        .environment = with(BaseLibrary, {{"ZDKTEST_PORT_DEVICE", unknown}}),
                        .endSignal = SIGTERM,
                        .log = reportLog,
                        .callsInOrder = {"WComOpen 0 57600", "WComPortDevice 0", "WConfigLibrary 2",
                                         "WComClose 7"}});
    }
    // A signal that comes while start-up still runs is held, and ends the
    // loop as soon as it starts.
    rows.push_back(
        {.name = "SignalDuringStartUpEndsAtTheLoop",
         .environment = with(BaseLibrary, {{"ZDKTEST_OPEN_MS", "1500"}}),
         .endSignal = SIGTERM,
         .log = normalLog,
         .callsInOrder = {"load", "WComOpen 0 57600", "WConfigLibrary 2", "WComClose 7", "unload"},
         .absentCalls = {"WInitServiceMode"},
         .signalAfter = "WComOpen "});
    // A connected phone polled on each tick: the signal ends the run like the
    // close box, so the phone is not switched off. Backups are off, so the
    // block read at connect leaves no line in the log.
    rows.push_back(
        {.name = "SignalWithPhoneConnected",
         .settings = TracedWindow + "yes\n[Backup]\nEnabled=No\n",
         .environment = with(BaseLibrary, {{"ZDKTEST_PHONE", "present"}}),
         .endSignal = SIGTERM,
         .log = normalLog,
         .callsInOrder = {"WComStartDebugging 7 trace.log", "WConfigLibrary 2",
                          "WInitServiceMode 7 1 10", "WComParity 7 0", "WComConfigure 7 57600",
                          "WPingMobile 7", "WGetHardwareIdentification 7",
                          "WGetMobileInformation 7", "WGetFlashSerialNumber 7",
                          "WGiveEeliteBlockVersionAndSize 7 67", "WReadEeliteBlock 7 67",
                          "WPingMobile 7", "WGetSensorData 7", "WComSopDebugging 7", "WComClose 7"},
         .absentCalls = {"WMobileOff"},
         .trace = true,
         .signalAfter = "WGetSensorData "});
    // A file the tool may not write (its mode says so, for root too).
    rows.push_back({.name = "LogFileCannotBeCreated",
                    .settings = "[Debug]\nLogFile=locked.log\n",
                    .logName = nullptr,
                    .absentCalls = {"load", "W"},
                    .prepare =
                        [](ToolSandbox &box) {
                            const std::string locked = box.workDir() + "/locked.log";
                            // The file must exist before its mode can be set. It is opened and
                            // closed at once, and since this happens before the listing of files,
                            // it does not count as written by the tool.
                            std::FILE *file = std::fopen(locked.c_str(), "w");
                            if (file != nullptr)
                                std::fclose(file);
                            ::chmod(locked.c_str(), 0444);
                        },
                    .unprivileged = true});
    // Names that would write outside the folder, or a trace over the log,
    // give way to the defaults, and the log says why.
    rows.push_back(
        {.name = "FileNamesOutsideTheFolderAreRefused",
         .settings = "[Debug]\nLogFile=../out.log\nTraceFile=/tmp/t.log\n",
         .environment = with(BaseLibrary, PortFails),
         .log = startLines() +
                "LogFile=../out.log refused: only a file in the current folder is allowed; "
                "using output.log\n"
                "TraceFile=/tmp/t.log refused: only a file in the current folder is allowed; "
                "using trace.log\n" +
                reportLines() + portErrorLine(),
         .absentFiles = {"../out.log"}});
    // A sensor record that cannot be opened is told, and the tool runs
    // without one; one named outside the folder is refused.
    rows.push_back(
        {.name = "SensorRecordThatCannotBeOpened",
         .settings = "[Debug]\nSensorLog=records\n",
         .endSignal = SIGTERM,
         .log = startLines() +
                "SensorLog=records cannot be opened: not a regular file (a folder); no sensor "
                "record is kept\n" +
                reportLines() + portDeviceLine(),
         .callsInOrder = {"WComOpen 0 57600", "WConfigLibrary 2", "WInitServiceMode 7 1 10",
                          "WComClose 7"},
         .prepare =
             [](ToolSandbox &box) {
                 // A folder at the record's name makes the open fail. The tool must tell it in the
                 // log and on stderr and still reach service mode, with exit code 0.
                 std::filesystem::create_directory(box.workDir() + "/records");
             },
         .standardError = "vostreltool: cannot open the sensor record records: not a regular file "
                          "(a folder)\n"});
    // The port fails on purpose: the refusal is logged before the library report, so the run can
    // end there without a window or a signal.
    rows.push_back({.name = "SensorRecordOutsideTheFolderIsRefused",
                    .settings = "[Debug]\nSensorLog=../sensors.csv\n",
                    .environment = with(BaseLibrary, PortFails),
                    .log = startLines() +
                           "SensorLog=../sensors.csv refused: only a file in the current folder "
                           "is allowed; using no sensor record\n" +
                           reportLines() + portErrorLine(),
                    .absentFiles = {"../sensors.csv"}});
    // The log's name run.log is valid and stays, so the expected text is looked for there. Only
    // the trace changes, to its default.
    rows.push_back({.name = "TraceNamedAsTheLogIsRefused",
                    .settings = "[Debug]\nLogFile=run.log\nTraceFile=run.log\n",
                    .environment = with(BaseLibrary, PortFails),
                    .logName = "run.log",
                    .log = startLines() +
                           "TraceFile=run.log refused: it is the log's own name; using "
                           "trace.log\n" +
                           reportLines() + portErrorLine()});
    // With a folder at the log's name the tool must end with code 1 before it loads the library,
    // and must leave the folder as it was.
    rows.push_back({.name = "LogFileIsADirectory",
                    .settings = "[Debug]\nLogFile=logs\n",
                    .logName = nullptr,
                    .absentCalls = {"load", "W"},
                    .prepare = [](ToolSandbox &box) {
                        std::filesystem::create_directory(box.workDir() + "/logs");
                    }});
    // The reason is what is at the name, not what the refused open left in
    // errno.
    rows.push_back(
        {.name = "LogFileIsAFifo",
         .settings = "[Debug]\nLogFile=fifo.log\n",
         .logName = nullptr,
         .absentCalls = {"load", "W"},
         .prepare = [](ToolSandbox &box) { ::mkfifo((box.workDir() + "/fifo.log").c_str(), 0600); },
         .standardError =
             "vostreltool: cannot create the log fifo.log: not a regular file (a FIFO)\n"});
    // A setting the reader cuts is told with its key.
    rows.push_back(
        {.name = "ABackupFolderTooLongIsTold",
         .settings = "[Backup]\nFolder=/srv/" + std::string(1219, 'b') + "\n",
         .environment = with(BaseLibrary, PortFails),
         .log =
             startLines() +
             "vostreltool.ini line 2 has 1231 characters, more than the 1023 the settings "
             "reader takes at a time: [Backup] Folder has a value of 1224 characters, cut to its "
             "first 1016, and the rest is read as a line of its own: \"" +
             std::string(40, 'b') + "...\"\n" + reportLines() + portErrorLine()});
    // The exit code has to be given here, since the value worked out by the test covers a failing
    // port or log only. The start lines are there because they are written before the library is
    // looked for.
    rows.push_back({.name = "NoLibrary",
                    .beside = Library::None,
                    .exitCode = 1,
                    .log = startLines() + "Error: failure to load libZdk95eg.so\n",
                    .absentCalls = {"load"}});
    rows.push_back(
        {.name = "LibraryOnlyInWorkingDirectory",
         .beside = Library::None,
         .exitCode = 1,
         .log = startLines() + "Error: failure to load libZdk95eg.so\n",
         .absentCalls = {"load"},
         .prepare = [](ToolSandbox &box) { box.placeLibrary(Library::Complete, box.workDir()); }});
    // Relative and empty elements alike; the dynamic loader would read an empty one as the current
    // folder. A complete library lies in the working folder and in lib, so honouring any of these
    // paths would load one and show up as a "load" call.
    for (const char *path : {"", ".", "lib", ":", "lib::.", "./lib"}) {
        rows.push_back({.name = "RelativeLibraryPathNotSearched",
                        .beside = Library::None,
                        .environment = with(BaseLibrary, {{"LD_LIBRARY_PATH", path}}),
                        .exitCode = 1,
                        .log = startLines() + "Error: failure to load libZdk95eg.so\n",
                        .absentCalls = {"load"},
                        .prepare = [](ToolSandbox &box) {
                            box.placeLibrary(Library::Complete, box.workDir());
                            box.placeLibrary(Library::Complete, box.workDir() + "/lib");
                        }});
    }
    // With a platform no one looks at, no box waits for a click that never
    // comes: the failure is told on stderr and the tool ends.
    rows.push_back(
        {.name = "PortFailureOffscreenShowsNoBox",
         .environment = with(with(BaseLibrary, PortFails), {{"QT_QPA_PLATFORM", "offscreen"}}),
         .log = failedPortLog,
         .callsInOrder = concat(ReportCalls, PortFailCalls)});
    // The path holds a relative element, an empty one and an absolute one. The first two must be
    // passed over and the third searched; {root} becomes the sandbox's own folder just before the
    // run.
    rows.push_back({.name = "AbsoluteLibraryPathSearched",
                    .beside = Library::None,
                    .environment = with(with(BaseLibrary, PortFails),
                                        {{"LD_LIBRARY_PATH", "lib::{root}/system"}}),
                    .log = failedPortLog,
                    .callsInOrder = concat(ReportCalls, PortFailCalls),
                    .prepare = [](ToolSandbox &box) {
                        // The copy in a relative folder lacks an entry point: were it
                        // loaded, the run would end with a binding failure.
                        box.placeLibrary(Library::LackingLast, box.workDir() + "/lib");
                        box.placeLibrary(Library::Complete, box.root() + "/system");
                    }});
    // The two libraries differ so that the result shows which one was used: the one beside the
    // executable lacks an entry point. The binding failure proves that it was taken first and that
    // the search does not go on to the complete one.
    rows.push_back(
        {.name = "BesideExecutableComesFirst",
         .beside = Library::LackingLast,
         .environment = with(BaseLibrary, {{"LD_LIBRARY_PATH", "{root}/system"}}),
         .exitCode = 1,
         .log = startLines() + "Error: failure to use libZdk95eg.so:WGenerateEmptyEeliteBlock\n",
         .prepare = [](ToolSandbox &box) {
             box.placeLibrary(Library::Complete, box.root() + "/system");
         }});
    // The tool is started through a link in another folder. Had it looked beside the link, it
    // would have met the library lacking an entry point; the full report proves that it followed
    // the link to bin.
    rows.push_back({.name = "SymlinkedExecutableLooksBesideItsTarget",
                    .environment = with(BaseLibrary, PortFails),
                    .log = failedPortLog,
                    .callsInOrder = concat(ReportCalls, PortFailCalls),
                    .prepare =
                        [](ToolSandbox &box) {
                            // The folder of the link holds a library that would fail.
                            const std::string links = box.root() + "/links";
                            box.placeLibrary(Library::LackingLast, links);
                            std::filesystem::create_symlink(box.binDir() + "/vostreltool",
                                                            links + "/vostreltool");
                        },
                    .program = "links/vostreltool"});
    // The port is opened and configured before the display is needed, so the failure comes with an
    // open port. It must still be closed and the library unloaded before the tool ends with code
    // 1.
    rows.push_back(
        {.name = "NoDisplay",
         .exitCode = 1,
         .log = normalLog,
         .callsInOrder = {"WComOpen 0 57600", "WConfigLibrary 2", "WComClose 7", "unload"},
         .absentCalls = {"WInitServiceMode", "OVERLAP"},
         .standardError = "no display"});
    // The entry points are bound before the first of them is called. With one missing, the library
    // is loaded and unloaded again and no function of it runs, so the log has no report either.
    rows.push_back(
        {.name = "LibraryLacksLastEntryPoint",
         .beside = Library::LackingLast,
         .exitCode = 1,
         .log = startLines() + "Error: failure to use libZdk95eg.so:WGenerateEmptyEeliteBlock\n",
         .callsInOrder = {"load", "unload"},
         .absentCalls = {"W"}});
    // The trace is switched on in the settings to show that it waits for an open port: after the
    // failed open neither its start nor its stop may appear.
    rows.push_back(
        {.name = "PortCannotBeOpened",
         .settings = "[Debug]\nDoTrace=YES\n",
         .environment = with(BaseLibrary, PortFails),
         .log = failedPortLog,
         .callsInOrder = concat(ReportCalls, concat({"WComOpen 0 57600"}, PortFailCalls)),
         .absentCalls = NothingAfterFailedOpen});
    struct ModelRow {
        const char *name;
        const char *models;
    };
    // The same text drives the test library and the expected log, so a new row needs nothing else.
    // Zero alone ends the list: "1:Alpha,0:Ghost,2:Beta" lists just Alpha and "0:Ghost,5:After"
    // nothing, while -3 is listed like any other id.
    for (const ModelRow &row :
         {ModelRow{"FirstModelHasHWIdZero", "0:Ghost,5:After"}, ModelRow{"ModelListIsNull", "null"},
          ModelRow{"ModelListIsEmpty", ""},
          ModelRow{"HWIdZeroEndsTheList", "1:Alpha,0:Ghost,2:Beta"},
          ModelRow{"NegativeHWIdIsListed", "-3:Minus,4:Four"},
          ModelRow{"ModelWithNullName", "5,6:Six"}}) {
        rows.push_back(
            {.name = row.name,
             .environment = with(with(BaseLibrary, PortFails), {{"ZDKTEST_MODELS", row.models}}),
             .log = startLines() + reportLines(row.models) + portErrorLine(),
             .callsInOrder = concat(ReportCalls, PortFailCalls),
             .absentCalls = NothingAfterFailedOpen});
    }
    // The text has 300 characters and the log must show the first 256, followed by the line feed
    // as usual.
    rows.push_back(
        {.name = "IdentityTextCutTo256Characters",
         .environment =
             with(with(BaseLibrary, PortFails), {{"ZDKTEST_VERSION", std::string(300, 'v')}}),
         .log = startLines() + reportLines("257:Kestrel K1,514:Heron H2", std::string(256, 'v')) +
                portErrorLine()});
    struct PortRow {
        const char *settings;
        int comNumber;
        const char *open;
    };
    // The log shows the number as read and the open gets one less, without a check of the range: 0
    // gives -1 and -5 gives -6. COM2 is read as hexadecimal C, which is 12, and opens 11.
    for (const PortRow &row :
         {PortRow{"[Common]\nComNumber=0\n", 0, "WComOpen -1 57600"},
          PortRow{"[Common]\nComNumber=-5\n", -5, "WComOpen -6 57600"},
          PortRow{"[Common]\nComNumber=COM2\n", 12, "WComOpen 11 57600"},
          // The lowest number has no number below it; it stays.
          PortRow{"[Common]\nComNumber=-99999999999\n", INT32_MIN, "WComOpen -2147483648 57600"}}) {
        rows.push_back({.name = "PortNumberPassedLessOne",
                        .settings = row.settings,
                        .environment = with(BaseLibrary, PortFails),
                        .log = startLines(row.comNumber) + reportLines() + portErrorLine(),
                        .callsInOrder = {row.open}});
    }
    rows.push_back({.name = "EachRunReplacesTheLog",
                    .environment = with(BaseLibrary, PortFails),
                    .log = failedPortLog,
                    .prepare = [](ToolSandbox &box) {
                        std::string old;
                        // About 54000 characters, far more than the new log. If the file were
                        // overwritten without being emptied first, old lines would remain behind
                        // the new ones and the exact comparison would fail.
                        for (int i = 0; i < 2000; ++i)
                            old += "a line of the previous run\n";
                        box.writeWorkFile("output.log", old);
                    }});

    // Malformed settings: the tool starts with what the reading rules give.
    // What the reader cuts is told in the log after the start lines.
    struct BadRow {
        const char *name;
        std::string settings;
        int comNumber;
        // Stands between the start lines and the report in the expected log; empty when no line is
        // longer than the reader takes.
        std::string notes = {};
        std::function<std::string(const std::string &)> logView = nullptr;
    };
    // The long line gives 5 because its second piece is read as a line of its own, still under
    // [Common]. Random bytes must leave the defaults in place, and their notes are compared just
    // up to the mark.
    for (const BadRow &row :
         {BadRow{"BinarySettingsFile", binarySettingsFile(), 1,
                 overLongLinePrefixes(binarySettingsFile()), cutNotesToTheirPrefix},
          BadRow{"VeryLongSettingsFile", longSettingsFile(), 4},
          BadRow{"HundredThousandCharacterLine", hundredThousandCharacterLine(), 5,
                 "vostreltool.ini line 2 has 100000 characters, more than the 1023 the settings "
                 "reader takes at a time: [Common] Padding has a value of 99992 characters, cut "
                 "to its first 1015, and the rest is read as a line of its own: \"ComNumber=5" +
                     std::string(29, ' ') + "...\"\n"},
          BadRow{"EmptySettingsFile", "", 1},
          BadRow{"CarriageReturnLineEnds", "[Common]\r\nComNumber=2\r\nBaudRate=9600\r\n", 2}}) {
        // The baud rate is derived from the port number: the row with CR LF line ends is the one
        // that gives 2 and also sets 9600. Another row with number 2 would be expected to have
        // 9600 as well.
        const long baud = row.comNumber == 2 ? 9600 : 57600;
        rows.push_back(
            {.name = row.name,
             .settings = row.settings,
             .environment = with(BaseLibrary, PortFails),
             .log = startLines(row.comNumber, baud) + row.notes + reportLines() + portErrorLine(),
             .callsInOrder = {"WComOpen " + std::to_string(row.comNumber - 1) + " " +
                              std::to_string(baud)},
             .logView = row.logView});
    }
    // A folder at the name of the settings file counts like no file: the defaults hold and the
    // start goes on.
    rows.push_back({.name = "SettingsFileIsADirectory",
                    .environment = with(BaseLibrary, PortFails),
                    .log = failedPortLog,
                    .callsInOrder = {"WComOpen 0 57600"},
                    .prepare = [](ToolSandbox &box) {
                        std::filesystem::create_directory(box.workDir() + "/vostreltool.ini");
                    }});
    // Opening a FIFO for reading normally waits until someone opens it for writing, and here no
    // one does. The tool must therefore not wait on it, or the run would end in the time limit.
    rows.push_back({.name = "SettingsFileIsAPipe",
                    .environment = with(BaseLibrary, PortFails),
                    .log = failedPortLog,
                    .callsInOrder = {"WComOpen 0 57600"},
                    .prepare = [](ToolSandbox &box) {
                        ::mkfifo((box.workDir() + "/vostreltool.ini").c_str(), 0600);
                    }});
    // /dev/zero gives bytes without end and without a line feed, so a reader that waits for the
    // end of the file or of a line would not come back.
    rows.push_back({.name = "SettingsFileIsAnEndlessDevice",
                    .environment = with(BaseLibrary, PortFails),
                    .log = failedPortLog,
                    .callsInOrder = {"WComOpen 0 57600"},
                    .prepare = [](ToolSandbox &box) {
                        std::filesystem::create_symlink("/dev/zero",
                                                        box.workDir() + "/vostreltool.ini");
                    }});
    // The unreadable file names another port and another log. That index 0 is opened and
    // output.log is written shows that nothing of it was used. The run is unprivileged because
    // root could read it in spite of its mode.
    rows.push_back(
        {.name = "SettingsFileNotReadable",
         .settings = "[Common]\nComNumber=3\n[Debug]\nLogFile=other.log\n",
         .environment = with(BaseLibrary, PortFails),
         .log = failedPortLog,
         .callsInOrder = {"WComOpen 0 57600"},
         .prepare =
             [](ToolSandbox &box) { ::chmod((box.workDir() + "/vostreltool.ini").c_str(), 0); },
         .unprivileged = true});
    return rows;
}

void PrintTo(const StartupCase &row, std::ostream *out) {
    *out << row.name;
}

class StartupTest : public ::testing::TestWithParam<StartupCase> {};

// Each pass searches from the beginning until no mark is left, so the path of the sandbox must not
// contain the mark itself.
std::string expand(std::string text, const ToolSandbox &box) {
    const std::string mark = "{root}";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), box.root());
    return text;
}

// A text shorter than the prefix compares as unequal, so no check of the length is needed.
bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Sets up the sandbox, runs the tool once and then checks exit code, signal, stderr, files and
// calls in turn. Each test makes its own sandbox, so rows do not see each other's files.
TEST_P(StartupTest, Run) {
    const StartupCase &row = GetParam();
    ToolSandbox box;
    ASSERT_TRUE(box.valid());
    box.placeLibrary(row.beside, box.binDir());
    if (row.settings)
        box.writeWorkFile("vostreltool.ini", *row.settings);
    if (row.prepare)
        row.prepare(box);
    // Taken after the row's own preparation, so that what the test put there is not held against
    // the tool.
    const std::vector<std::string> filesBefore = box.workFiles();

    RunOptions options;
    for (const auto &[name, value] : row.environment)
        options.environment.emplace_back(name, expand(value, box));
    options.endSignal = row.endSignal;
    options.unprivileged = row.unprivileged;
    options.program = row.program;
    options.signalAfter = row.signalAfter;
    options.arguments = row.arguments;
    const RunResult result = box.run(options);

    // A run that was stopped by the time limit or crashed has no meaningful exit code or complete
    // log, so the test ends here instead of reporting failures that follow from it.
    ASSERT_FALSE(result.timedOut) << result.standardError;
    ASSERT_TRUE(result.exited) << "the tool crashed; stderr: " << result.standardError;
    // A row counts as one with a failing port when its environment holds the name of the first
    // PortFails entry, whatever the value.
    const bool portFails = std::any_of(row.environment.begin(), row.environment.end(),
                                       [](const auto &e) { return e.first == PortFails[0].first; });
    const bool logFails = row.logName == nullptr;
    // A code given by the row wins. Otherwise a failing port or a null log name means 1, and all
    // else 0.
    EXPECT_EQ(result.exitCode, row.exitCode.value_or(portFails || logFails ? 1 : 0))
        << result.standardError;
    if (!row.exitCode && portFails) {
        EXPECT_NE(result.standardError.find("vostreltool: ZDK-Error: "), std::string::npos)
            << result.standardError;
    }
    if (!row.exitCode && logFails) {
        EXPECT_NE(result.standardError.find("vostreltool: cannot create the log "),
                  std::string::npos)
            << result.standardError;
    }
    // Fails in both directions: when the tool ended before the awaited call, so that no signal
    // could be sent, and when one was sent to a row that asked for none.
    EXPECT_EQ(result.signalSent, row.endSignal != 0);
    EXPECT_NE(result.standardError.find(row.standardError), std::string::npos)
        << result.standardError;

    if (row.logName != nullptr) {
        std::string log;
        ASSERT_TRUE(box.readWorkFile(row.logName, log)) << row.logName << " was not written";
        // The text is compared exactly, so extra lines fail as well as missing ones. A view
        // changes just the log that was read; the expected text must already have the cut form.
        EXPECT_EQ(row.logView ? row.logView(log) : log, row.log);
    } else {
        EXPECT_EQ(box.workFiles(), filesBefore) << "nothing may be written";
    }
    for (const std::string &name : row.absentFiles)
        EXPECT_FALSE(std::filesystem::exists(box.workDir() + "/" + name)) << name;

    const std::vector<std::string> calls = box.calls();
    std::string callText;
    for (const std::string &line : calls)
        callText += line + "\n";
    SCOPED_TRACE("calls:\n" + callText);

    // Each search starts behind the previous match, so a call listed twice, such as "WPingMobile
    // 7" in the row with a phone, must have been made twice.
    auto next = calls.begin();
    for (const std::string &expected : row.callsInOrder) {
        next = std::find(next, calls.end(), expected);
        ASSERT_NE(next, calls.end()) << "missing or out of order: " << expected;
        ++next;
    }
    for (const std::string &absent : row.absentCalls)
        for (const std::string &line : calls)
            EXPECT_FALSE(startsWith(line, absent)) << "unexpected call " << line;

    if (row.endSignal != 0) {
        // The worker is stopped and awaited before the trace stops and the
        // port closes; after the close only the unload follows.
        for (const std::string &line : calls)
            EXPECT_FALSE(startsWith(line, "OVERLAP")) << line;
        // The list after the first close must be exactly the unload, which rules out a late poll
        // of the phone as well as a second close.
        const auto close = std::find(calls.begin(), calls.end(), "WComClose 7");
        ASSERT_NE(close, calls.end());
        EXPECT_EQ(std::vector<std::string>(close + 1, calls.end()),
                  std::vector<std::string>{"unload"});
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "WComClose 7"), 1);
        if (row.trace) {
            // The line before the close is read next, which needs the close not to be the first
            // entry.
            ASSERT_NE(close, calls.begin());
            // The stop must come directly before the close. A library call between the two would
            // mean that something still used the port while the trace was already ended.
            EXPECT_EQ(*(close - 1), "WComSopDebugging 7");
        }
    }
}

// --help and --version are answered on standard output with no display
// and exit 0, before anything is read, written or loaded; an unknown word is
// told on stderr and the run goes on as without it.
TEST(StartupAnswers, HelpAndVersionNeedNoDisplayAndTouchNothing) {
    // The arguments and how standard output must begin. The third form checks that a Qt option
    // with a value in front does not hide the request for help.
    const struct {
        std::vector<std::string> arguments;
        const char *output;
    } rows[] = {
        {{"--version"}, "vostreltool 1.1.0 (Vostrel Sensors Tool)\n"},
        {{"-v"}, "vostreltool 1.1.0 (Vostrel Sensors Tool)\n"},
        {{"--help"}, "Usage: vostreltool [Qt options]\n"},
        {{"-style", "Windows", "-h"}, "Usage: vostreltool [Qt options]\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.arguments.back());
        ToolSandbox box;
        ASSERT_TRUE(box.valid());
        // A complete library and a settings file are in place, so an empty list of calls means
        // that they were left alone, not that they were missing.
        box.placeLibrary(Library::Complete, box.binDir());
        box.writeWorkFile("vostreltool.ini", "[Common]\nComNumber=2\n");
        const std::vector<std::string> filesBefore = box.workFiles();
        RunOptions options;
        options.environment = BaseLibrary;
        options.arguments = row.arguments;
        const RunResult result = box.run(options);
        ASSERT_FALSE(result.timedOut) << result.standardError;
        ASSERT_TRUE(result.exited) << result.standardError;
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        // Compares the beginning only: rfind from position 0 gives 0 just when the output starts
        // with the text, and the help may go on after its first line.
        EXPECT_EQ(result.standardOutput.rfind(row.output, 0), 0u) << result.standardOutput;
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(box.workFiles(), filesBefore) << "no log, nothing written";
        EXPECT_EQ(box.calls(), std::vector<std::string>{}) << "the library is not even loaded";
    }
}

// A process the tool starts (here the library, with posix_spawn, which keeps
// the caller's mask and ignored signals) can be stopped like any other: none
// of the signals the tool ends on is blocked or ignored in it.
TEST(StartupChildren, StartWithNoSignalBlockedOrIgnored) {
    ToolSandbox box;
    ASSERT_TRUE(box.valid());
    box.placeLibrary(Library::Complete, box.binDir());
    // The status file lies in the working folder, so the path can be passed through the
    // environment and the content read back by its bare name.
    const std::string status = box.workDir() + "/child-status";
    RunOptions options;
    options.environment = with(BaseLibrary, {{"ZDKTEST_CHILD_STATUS", status}});
    options.endSignal = SIGTERM;
    const RunResult result = box.run(options);
    ASSERT_FALSE(result.timedOut) << result.standardError;
    ASSERT_TRUE(result.exited) << result.standardError;
    EXPECT_EQ(result.exitCode, 0) << "the signal ends the tool as the close box does";

    std::string lines;
    ASSERT_TRUE(box.readWorkFile("child-status", lines)) << "the child did not run";
    // Finds a line such as "SigBlk:" with its tab and reads the hexadecimal number behind it. The
    // 2 skips the colon and the tab, and the conversion stops at the line end. A missing line
    // gives no value instead of a zero that would pass.
    const auto mask = [&lines](const std::string &name) -> std::optional<unsigned long long> {
        const auto at = lines.find(name + ":\t");
        if (at == std::string::npos)
            return std::nullopt;
        return std::stoull(lines.substr(at + name.size() + 2), nullptr, 16);
    };
    // Linux keeps signal n in bit n - 1 of these masks. SIGHUP is 1, SIGINT 2 and SIGTERM 15, so
    // the three bits together are 0x4003.
    const unsigned long long ours =
        (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    // Both values are checked for presence first, since reading an empty optional below would be
    // undefined.
    ASSERT_TRUE(mask("SigBlk")) << lines;
    ASSERT_TRUE(mask("SigIgn")) << lines;
    EXPECT_EQ(*mask("SigBlk"), 0u) << lines;
    // The blocked mask must be empty altogether, but of the ignored signals only the three that
    // end the tool are looked at; others may be ignored.
    EXPECT_EQ(*mask("SigIgn") & ours, 0u) << lines;
}

INSTANTIATE_TEST_SUITE_P(Rows, StartupTest, ::testing::ValuesIn(startupCases()),
                         [](const ::testing::TestParamInfo<StartupCase> &info) {
                             // Several rows share a name, such as the six library paths, and
                             // GoogleTest needs unique ones, so the index is appended.
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

} // namespace
} // namespace startuptest
