// vostrel's command line: what each form asks for, and each way it can be
// wrong, before anything touches a port.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <functional>

namespace vostrel::cli {
namespace {

using Kind = ParseOutcome::Kind;

// One command line and what must come of it. The arguments are those after the program's name, so
// the first row begins with the command.
struct ParseRow {
    const char *name;
    QStringList arguments;
    Kind kind;
    // An empty string is found in any message, so rows that leave it empty check nothing about the
    // message.
    const char *message; // part of the usage message
    // Looks at the parsed request. Rows that expect help, the version or a usage message leave it
    // out, as there is no command to run.
    std::function<void(const CliRequest &)> check = nullptr;
};

// Rows that must be refused sit beside near relatives that must pass. 4294967297 is 2^32 + 1,
// which would turn into the valid port 1 if it were cut to 32 bits, so the range has to be checked
// before narrowing. "nan" and "0,5" must fail although some number readers accept the first whole
// and the second up to its comma.
const ParseRow parseRows[] = {
    {"info with defaults",
     {"info"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         EXPECT_EQ(r.command, Command::Info);
         // The port has a state of its own for "not given", so an absent --port differs from any
         // number.
         EXPECT_FALSE(r.port);
         // The default when --timeout is absent; given values may have fractions, as 2.5 does
         // further down.
         EXPECT_EQ(r.timeoutSeconds, 30);
         EXPECT_FALSE(r.json);
     }},
    {"options before and after",
     {"--port", "3", "info", "--json", "--baud", "115200"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         // --port stands before the command and --baud after it, so the command is the first
         // argument that is neither an option nor an option's value.
         EXPECT_EQ(r.port, 3);
         EXPECT_EQ(r.baud, 115200);
         EXPECT_TRUE(r.json);
     }},
    {"sensors with fractions",
     {"sensors", "--count", "0", "--interval", "0.5", "--csv"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         // 0 is a valid count while -1 is refused; for the interval 0 itself is refused, so the
         // two options need different lower limits.
         EXPECT_EQ(r.count, 0);
         EXPECT_DOUBLE_EQ(r.intervalSeconds, 0.5);
         EXPECT_TRUE(r.csv);
     }},
    {"read-block to standard output",
     {"read-block"},
     Kind::Run,
     "",
     [](const CliRequest &r) { EXPECT_EQ(r.file, "-"); }},
    {"read-block to a file",
     {"read-block", "a.blk"},
     Kind::Run,
     "",
     [](const CliRequest &r) { EXPECT_EQ(r.file, "a.blk"); }},
    {"write-block from standard input",
     {"write-block", "-", "--no-verify"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         // A lone dash is a file name here, not an option. read-block falls back to it when no
         // FILE is given, but write-block must be told, so a bare write-block cannot start reading
         // standard input.
         EXPECT_EQ(r.file, "-");
         EXPECT_TRUE(r.noVerify);
     }},
    {"a device, a trace and a timeout",
     {"off", "--device", "/dev/ttyUSB0", "--trace", "t.log", "--timeout", "2.5", "-q"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         // The device name is taken as written, but one with a percent sign is refused in a later
         // row.
         EXPECT_EQ(r.command, Command::Off);
         EXPECT_EQ(r.device, "/dev/ttyUSB0");
         EXPECT_EQ(r.trace, "t.log");
         EXPECT_DOUBLE_EQ(r.timeoutSeconds, 2.5);
         // Set by the short form -q; the help lists the long form --quiet.
         EXPECT_TRUE(r.quiet);
     }},
    {"negative work mode and delay",
     {"info", "--work-mode", "-1", "--delay", "-5"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         // The argument after an option that needs a value is taken as that value even if it
         // begins with a dash. Without this -1 would be read as an unknown option, and so would
         // the settings file -odd.ini in the last row.
         EXPECT_EQ(r.workMode, -1);
         EXPECT_EQ(r.delay, -5);
     }},
    {"help", {"info", "--help"}, Kind::Help, ""},
    {"version", {"--version"}, Kind::Version, ""},

    {"no command", {}, Kind::Usage, "no command given"},
    {"unknown command", {"flash"}, Kind::Usage, "unknown command 'flash'"},
    {"unknown option", {"info", "--colour"}, Kind::Usage, "colour"},
    {"a value missing", {"info", "--port"}, Kind::Usage, "port"},
    {"port zero",
     {"info", "--port", "0"},
     Kind::Usage,
     "--port needs a whole number of at least 1"},
    {"port not a number", {"info", "--port", "COM2"}, Kind::Usage, "not 'COM2'"},
    {"port beyond 32 bits", {"info", "--port", "4294967297"}, Kind::Usage, "--port"},
    {"baud zero", {"info", "--baud", "0"}, Kind::Usage, "--baud"},
    {"negative count", {"sensors", "--count", "-1"}, Kind::Usage, "--count"},
    {"zero interval", {"sensors", "--interval", "0"}, Kind::Usage, "--interval needs seconds"},
    {"interval not a number", {"sensors", "--interval", "nan"}, Kind::Usage, "--interval"},
    {"a comma for a point", {"sensors", "--interval", "0,5"}, Kind::Usage, "--interval"},
    {"a timeout too long", {"info", "--timeout", "1e9"}, Kind::Usage, "--timeout"},
    {"csv on info", {"info", "--csv"}, Kind::Usage, "--csv does not go with info"},
    {"words on sensors", {"sensors", "--words"}, Kind::Usage, "--words does not go with sensors"},
    {"no-verify on read-block", {"read-block", "--no-verify"}, Kind::Usage, "--no-verify"},
    {"json and csv", {"sensors", "--json", "--csv"}, Kind::Usage, "exclude each other"},
    {"two files", {"read-block", "a", "b"}, Kind::Usage, "one FILE at most"},
    {"words and a file", {"read-block", "--words", "a"}, Kind::Usage, "takes no FILE"},
    {"write-block without a file", {"write-block"}, Kind::Usage, "write-block takes one FILE"},
    {"an argument to info", {"info", "now"}, Kind::Usage, "info takes no argument ('now')"},
    {"a device with a percent sign",
     {"info", "--device", "/dev/tty%d"},
     Kind::Usage,
     "without '%'"},
    {"an empty trace name", {"info", "--trace", ""}, Kind::Usage, "--trace needs a file name"},
    {"history of every record",
     {"history"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         EXPECT_EQ(r.command, Command::History);
         // No serial given means no choice of phone, which again is a state of its own and not the
         // serial 0.
         EXPECT_FALSE(r.serial);
         // Without --limit the history stops at 1000; an explicit 0 must come through as 0 and not
         // be replaced by this default.
         EXPECT_EQ(r.limit, 1000);
     }},
    {"history of one phone, all of it, as CSV",
     {"history", "--serial", "0x12AB34", "--limit", "0", "--csv"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         // With the 0x prefix the digits are hexadecimal: 0x12AB34 is 1223476, the same serial the
         // next row gives in decimal. "12ab" has letters but no prefix and is refused instead of
         // being read as 12.
         EXPECT_EQ(r.serial, 0x12AB34u);
         EXPECT_EQ(r.limit, 0);
         EXPECT_TRUE(r.csv);
     }},
    {"history with a decimal serial",
     {"history", "--serial", "1223476"},
     Kind::Run,
     "",
     [](const CliRequest &r) { EXPECT_EQ(r.serial, 1223476u); }},
    {"history with a serial that is none",
     {"history", "--serial", "12ab"},
     Kind::Usage,
     "--serial needs a flash serial number"},
    {"history with a negative limit", {"history", "--limit", "-1"}, Kind::Usage, "--limit"},
    {"history takes no file", {"history", "x.csv"}, Kind::Usage, "history takes no argument"},
    {"restore the pending write",
     {"restore", "--pending"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         // Exactly one of --pending, --newest-verified and --id must be given: none and two are
         // refused with the same message.
         EXPECT_EQ(r.command, Command::Restore);
         EXPECT_EQ(r.restore, RestoreChoice::Pending);
         // Going without a backup has to be asked for by its option; no form of restore here
         // implies it.
         EXPECT_FALSE(r.withoutBackup);
     }},
    {"restore the newest verified block without a backup",
     {"restore", "--newest-verified", "--without-backup"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         EXPECT_EQ(r.restore, RestoreChoice::NewestVerified);
         EXPECT_TRUE(r.withoutBackup);
     }},
    {"restore a record by its number",
     {"restore", "--id", "42"},
     Kind::Run,
     "",
     [](const CliRequest &r) {
         EXPECT_EQ(r.restore, RestoreChoice::Id);
         // Record numbers begin at 1, so --id 0 is a usage mistake and not a request for the first
         // record.
         EXPECT_EQ(r.recordId, 42);
     }},
    {"restore without a choice", {"restore"}, Kind::Usage, "restore takes one of"},
    {"restore with two choices",
     {"restore", "--pending", "--id", "3"},
     Kind::Usage,
     "restore takes one of"},
    {"restore of record 0", {"restore", "--id", "0"}, Kind::Usage, "--id needs a record's number"},
    {"restore of a record that is no number",
     {"restore", "--id", "x"},
     Kind::Usage,
     "--id needs a record's number"},
    {"restore takes no file",
     {"restore", "--pending", "a.blk"},
     Kind::Usage,
     "restore takes no argument"},
    {"write-block without a backup",
     {"write-block", "a.blk", "--without-backup"},
     Kind::Run,
     "",
     [](const CliRequest &r) { EXPECT_TRUE(r.withoutBackup); }},
    // Told in vostrel's words, as every other message is, not in Qt's.
    {"an unknown option as written", {"info", "--bogus"}, Kind::Usage, "unknown option --bogus"},
    {"an unknown option with a value",
     {"--bogus=1", "info"},
     Kind::Usage,
     "unknown option --bogus"},
    {"an unknown single-dash option", {"info", "-x"}, Kind::Usage, "unknown option -x"},
    {"a value missing at the end", {"info", "--timeout"}, Kind::Usage, "--timeout needs a value"},
    {"a value given to a flag", {"info", "--json=yes"}, Kind::Usage, "--json takes no value"},
    {"a value that begins with a dash",
     {"info", "--settings", "-odd.ini"},
     Kind::Run,
     "",
     [](const CliRequest &r) { EXPECT_EQ(r.settings, "-odd.ini"); }},
};

TEST(VostrelCommandLine, EachFormAndEachMistake) {
    for (const ParseRow &row : parseRows) {
        SCOPED_TRACE(row.name);
        // Each row is parsed by a separate call with nothing carried over, so rows can be added or
        // moved freely.
        const ParseOutcome outcome = parseCommandLine(row.arguments);
        EXPECT_EQ(outcome.kind, row.kind) << outcome.message;
        EXPECT_NE(outcome.message.find(row.message), std::string::npos) << outcome.message;
        // A wrong kind is already reported above, and the request is not looked at then, as its
        // members would only add misleading failures.
        if (row.check && outcome.kind == Kind::Run)
            row.check(outcome.request);
    }
}

TEST(VostrelCommandLine, HelpNamesEveryCommandOptionAndExitCode) {
    const std::string help = helpText();
    // These names are written out by hand, so a new command or option needs an entry here before
    // its help text is checked.
    for (const char *word : {"ports",       "info",        "sensors",         "read-block",
                             "write-block", "off",         "--port",          "--device",
                             "--baud",      "--work-mode", "--delay",         "--timeout",
                             "--settings",  "--trace",     "--json",          "--quiet",
                             "--help",      "--version",   "--count",         "--interval",
                             "--csv",       "--words",     "--no-verify",     "history",
                             "restore",     "--serial",    "--limit",         "--newest-verified",
                             "--pending",   "--id",        "--without-backup"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    // The number and the beginning of its meaning are searched for as one string, so two codes
    // whose texts were exchanged would fail. The leading blanks and the gap belong to the match,
    // which ties the test to the help's layout.
    for (const char *code :
         {"  0  done", "  2  usage", "  3  the port", "  4  no phone", "  5  a transfer",
          "  6  the block read back", "  7  the block was written but could not be read back"})
        EXPECT_NE(help.find(code), std::string::npos) << code;
}

} // namespace
} // namespace vostrel::cli
