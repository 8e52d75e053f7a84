// The command line read with Qt's parser; values checked here so that a run
// never starts with a number it cannot use.
#include "cli/command_line.h"

#include <QCommandLineParser>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace vostrel::cli {

namespace {

struct CommandName {
    const char *name;
    Command command;
};
// parseCommandLine matches the first positional argument against these names, case and all. The
// message for a missing command lists them by hand, and so does helpText.
const CommandName Commands[] = {
    {"ports", Command::Ports},
    {"info", Command::Info},
    {"sensors", Command::Sensors},
    {"read-block", Command::ReadBlock},
    {"write-block", Command::WriteBlock},
    {"off", Command::Off},
    {"history", Command::History},
    {"restore", Command::Restore},
};

// An argument's bytes as they were given (see parseCommandLine).
std::string bytes(const QString &argument) {
    // The round trip works only when the arguments were decoded as Latin-1, one character a byte;
    // a character above U+00FF would be lost here.
    return argument.toLatin1().toStdString();
}

// Every refusal passes through here. The message goes through bytes too, so an argument quoted in
// it comes out with the bytes it came in with.
ParseOutcome usage(const QString &message) {
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Usage;
    outcome.message = bytes(message);
    return outcome;
}

std::optional<int32_t> integer(const QString &text) {
    bool ok = false;
    // Read in 64 bits first, so that the cast below cannot cut a value: 3000000000 parses but
    // fails the range test. Base 10 is fixed: 010 is ten and 0x10 is no number.
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// A serial number as the window shows it (0x12ab34) or in decimal.
std::optional<uint32_t> serialNumber(const QString &text) {
    bool ok = false;
    // The base follows the prefix, which mid(2) takes off: 0x12ab34 and 1223476 give the same
    // number. Digits a to f without the prefix are refused, as the text is then read as decimal.
    const qulonglong value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                 ? text.mid(2).toULongLong(&ok, 16)
                                 : text.toULongLong(&ok, 10);
    // toULongLong would take a leading plus sign, so it is turned away by hand.
    if (!ok || value > UINT32_MAX || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<double> seconds(const QString &text) {
    bool ok = false;
    const double value = text.toDouble(&ok); // the C locale: a decimal point
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The mistakes Qt's parser words in its own way ("Unknown option 'bogus'."),
// found first and told in vostrel's: an option that is not known, one that
// needs a value and has none, a flag given a value.
std::optional<QString> optionMistake(const QStringList &arguments,
                                     const QList<QCommandLineOption> &options) {
    // The walk must step over values as the parser will, or a value such as -1 would be taken for
    // an unknown option. The first mistake from the left is the one told.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // After -- all arguments are positional; a lone - is one as well, the name for standard
        // input.
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            continue;
        // Only the first = divides: --trace=a=b has the name trace and the value a=b. The message
        // quotes written, dashes included, without the value.
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString written = equals < 0 ? argument : argument.left(equals);
        QString name = written;
        // One dash or two make no difference, in line with ParseAsLongOptions: -port and --port
        // both look up port.
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        const auto known =
            std::find_if(options.begin(), options.end(),
                         [&](const QCommandLineOption &o) { return o.names().contains(name); });
        if (known == options.end())
            return QStringLiteral("unknown option %1").arg(written);
        const bool takesValue = !known->valueName().isEmpty();
        if (takesValue && equals < 0) {
            // Only a missing last argument is caught here: in --port --json the text --json counts
            // as the value, and is later refused as a number.
            if (i + 1 == arguments.size())
                return QStringLiteral("%1 needs a value").arg(written);
            ++i; // the value, which may begin with '-' (--work-mode -1)
        } else if (!takesValue && equals >= 0) {
            return QStringLiteral("%1 takes no value").arg(written);
        }
    }
    return std::nullopt;
}

} // namespace

// The checks run in a fixed order and the first one to fail ends the parse with its message:
// option names, help and version, the command, options that do not fit it, its arguments, then the
// values. Arguments come without the program name and decoded as Latin-1, so that bytes can give
// back paths unchanged.
ParseOutcome parseCommandLine(const QStringList &arguments) {
    QCommandLineParser parser;
    // Without this Qt would read -port as the four short options p, o, r and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // A third argument, the value name, makes an option take a value. Descriptions stay empty
    // because the help comes from helpText, which needs its own line for a new option.
    const QCommandLineOption port("port", "", "N"), device("device", "", "PATH"),
        baud("baud", "", "N"), workMode("work-mode", "", "N"), delay("delay", "", "N"),
        timeout("timeout", "", "S"), settings("settings", "", "FILE"), trace("trace", "", "FILE"),
        json("json"), quiet(QStringList{"q", "quiet"}), help(QStringList{"h", "help"}),
        version("version"), count("count", "", "N"), interval("interval", "", "S"), csv("csv"),
        words("words"), noVerify("no-verify"), withoutBackup("without-backup"),
        serial("serial", "", "S"), limit("limit", "", "N"), newestVerified("newest-verified"),
        pending("pending"), id("id", "", "N");
    // The same list serves the parser and optionMistake, so the two know the same options; one
    // missing here would be refused as unknown.
    const QList<QCommandLineOption> options{
        port,     device,        baud,   workMode, delay,          timeout,  settings, trace,
        json,     quiet,         help,   version,  count,          interval, csv,      words,
        noVerify, withoutBackup, serial, limit,    newestVerified, pending,  id};
    parser.addOptions(options);
    if (const std::optional<QString> mistake = optionMistake(arguments, options))
        return usage(*mistake);
    // parse treats the first entry as the program's name and skips it, hence the one put in front.
    // Unlike process, it reports an error to the caller instead of ending the program.
    if (!parser.parse(QStringList{QStringLiteral("vostrel")} + arguments))
        return usage(parser.errorText());
    // Asked before the command is looked at, so that --help works alone or beside a wrong command.
    // With both given, help wins over version.
    if (parser.isSet(help)) {
        ParseOutcome outcome;
        outcome.kind = ParseOutcome::Kind::Help;
        return outcome;
    }
    if (parser.isSet(version)) {
        ParseOutcome outcome;
        outcome.kind = ParseOutcome::Kind::Version;
        return outcome;
    }

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("no command given (ports, info, sensors, read-block, "
                                    "write-block, off, history, restore)"));
    CliRequest request;
    const QString name = positional.takeFirst();
    const auto known = std::find_if(std::begin(Commands), std::end(Commands),
                                    [&](const CommandName &c) { return name == c.name; });
    if (known == std::end(Commands))
        return usage(QStringLiteral("unknown command '%1'").arg(name));
    request.command = known->command;

    // Options that belong to some commands only.
    const struct {
        const QCommandLineOption &option;
        std::vector<Command> commands;
    } owned[] = {{count, {Command::Sensors}},
                 {interval, {Command::Sensors}},
                 {csv, {Command::Sensors, Command::History}},
                 {words, {Command::ReadBlock}},
                 {noVerify, {Command::WriteBlock, Command::Restore}},
                 {withoutBackup, {Command::WriteBlock, Command::Restore}},
                 {serial, {Command::History}},
                 {limit, {Command::History}},
                 {newestVerified, {Command::Restore}},
                 {pending, {Command::Restore}},
                 {id, {Command::Restore}}};
    // A combination that does not fit is refused, not ignored: --count with info ends here.
    // Options that are missing from owned are accepted with every command.
    for (const auto &[option, commands] : owned)
        if (parser.isSet(option) &&
            std::find(commands.begin(), commands.end(), request.command) == commands.end())
            return usage(
                QStringLiteral("--%1 does not go with %2").arg(option.names().constLast(), name));

    switch (request.command) {
    case Command::ReadBlock:
        if (positional.size() > 1)
            return usage(QStringLiteral("read-block takes one FILE at most"));
        if (parser.isSet(words) && !positional.isEmpty())
            return usage(QStringLiteral("read-block --words prints the words; it takes no FILE"));
        // The default is standard output, the same name the user can give as -.
        request.file = positional.isEmpty() ? std::string("-") : bytes(positional[0]);
        break;
    case Command::WriteBlock:
        // No default here, unlike read-block: what goes to the phone must be named, even when it
        // is standard input.
        if (positional.size() != 1)
            return usage(QStringLiteral("write-block takes one FILE (or - for standard input)"));
        request.file = bytes(positional[0]);
        break;
    case Command::Restore: {
        // Exactly one must be chosen: none would leave no record to write, two would leave it open
        // which.
        const int chosen = (parser.isSet(newestVerified) ? 1 : 0) +
                           (parser.isSet(pending) ? 1 : 0) + (parser.isSet(id) ? 1 : 0);
        if (chosen != 1)
            return usage(QStringLiteral("restore takes one of --newest-verified, --pending and "
                                        "--id N"));
        request.restore = parser.isSet(newestVerified) ? RestoreChoice::NewestVerified
                          : parser.isSet(pending)      ? RestoreChoice::Pending
                                                       : RestoreChoice::Id;
        if (parser.isSet(id)) {
            bool ok = false;
            // Read as 64 bits and not through integer, so record numbers may pass the 32-bit
            // range. 0 is refused, being the id that historyText shows as shop and not as a
            // number.
            request.recordId = parser.value(id).toLongLong(&ok, 10);
            if (!ok || request.recordId < 1)
                return usage(QStringLiteral("--id needs a record's number (1 or more), not '%1'")
                                 .arg(parser.value(id)));
        }
    }
        // restore goes on to the check below, as it takes no positional argument either.
        [[fallthrough]];
    default:
        if (!positional.isEmpty())
            return usage(QStringLiteral("%1 takes no argument ('%2')").arg(name, positional[0]));
    }

    // The result is the complaint, and none means all is well. An option not given leaves into as
    // it was, so the default in request stands.
    const auto number = [&](const QCommandLineOption &option, int32_t lowest,
                            std::optional<int32_t> &into) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        const std::optional<int32_t> value = integer(parser.value(option));
        if (!value || *value < lowest)
            return QStringLiteral("--%1 needs a whole number of at least %2, not '%3'")
                .arg(option.names().constFirst())
                .arg(lowest)
                .arg(parser.value(option));
        into = value;
        return std::nullopt;
    };
    const struct {
        const QCommandLineOption &option;
        int32_t lowest;
        // References into request, so the loop below stores each value straight where it belongs.
        // INT32_MIN as the lowest value lets any 32-bit number through.
        std::optional<int32_t> &into;
    } numbers[] = {{port, 1, request.port},
                   {baud, 1, request.baud},
                   {workMode, INT32_MIN, request.workMode},
                   {delay, INT32_MIN, request.delay}};
    for (const auto &n : numbers)
        if (const std::optional<QString> wrong = number(n.option, n.lowest, n.into))
            return usage(*wrong);
    // Once number returns no complaint, value holds a number, since the option is known to be set.
    // 0 passes: it means sampling until stopped.
    if (parser.isSet(count)) {
        std::optional<int32_t> value;
        if (const std::optional<QString> wrong = number(count, 0, value))
            return usage(*wrong);
        request.count = *value;
    }

    const auto duration = [&](const QCommandLineOption &option, double &into,
                              double largest) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        const std::optional<double> value = seconds(parser.value(option));
        // With a largest value of 86400, 0.5 passes, while 0, -1 and 86401 are refused.
        if (!value || *value <= 0 || *value > largest)
            return QStringLiteral("--%1 needs seconds above 0 and at most %2, not '%3'")
                .arg(option.names().constFirst())
                .arg(largest)
                .arg(parser.value(option));
        into = *value;
        return std::nullopt;
    };
    // A day is plenty to wait for a phone or between samples, and keeps
    // every time in range of the clocks that measure it.
    if (const auto wrong = duration(timeout, request.timeoutSeconds, 86400))
        return usage(*wrong);
    if (const auto wrong = duration(interval, request.intervalSeconds, 86400))
        return usage(*wrong);

    if (parser.isSet(device)) {
        // The path can be empty, from --device= with nothing after it.
        const QString path = parser.value(device);
        // The library reads the path as its port pattern, where a '%' has a
        // meaning of its own.
        if (path.isEmpty() || path.contains(QLatin1Char('%')))
            return usage(
                QStringLiteral("--device needs a device path without '%', not '%1'").arg(path));
        request.device = bytes(path);
    }
    if (parser.isSet(serial)) {
        // The parse result is stored as it comes, so a text that is no serial number leaves
        // request.serial empty for the test below.
        request.serial = serialNumber(parser.value(serial));
        if (!request.serial)
            return usage(QStringLiteral("--serial needs a flash serial number (0x12ab34 or "
                                        "decimal), not '%1'")
                             .arg(parser.value(serial)));
    }
    if (parser.isSet(limit)) {
        std::optional<int32_t> value;
        if (const std::optional<QString> wrong = number(limit, 0, value))
            return usage(*wrong);
        request.limit = *value;
    }
    if (parser.isSet(settings))
        request.settings = bytes(parser.value(settings));
    // --trace= gives an empty value, which optionMistake lets through because the = is there.
    if (parser.isSet(trace)) {
        if (parser.value(trace).isEmpty())
            return usage(QStringLiteral("--trace needs a file name"));
        request.trace = bytes(parser.value(trace));
    }
    request.json = parser.isSet(json);
    request.quiet = parser.isSet(quiet);
    request.csv = parser.isSet(csv);
    request.words = parser.isSet(words);
    request.noVerify = parser.isSet(noVerify);
    request.withoutBackup = parser.isSet(withoutBackup);
    // The owned table has already kept --csv to sensors and history, so the clash can arise only
    // for these two.
    if (request.json && request.csv)
        return usage(QStringLiteral("--json and --csv exclude each other"));

    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Run;
    // Only this outcome carries the request; help, version and usage return without filling it.
    outcome.request = request;
    return outcome;
}

// Printed as it stands and tied to nothing by the compiler: commands, defaults and limits here are
// kept in step with the code by hand.
std::string helpText() {
    return R"(Usage: vostrel COMMAND [OPTION]...
The phone on a serial port, from the command line: one process a port.

Commands:
  ports                 the serial devices present: owner, group, mode, whether
                        you may open them, whether they are busy, and the port
                        number or --device that reaches each
  info                  the phone's identity
  sensors               the six readings, one line a sample
      --count N         samples to take (default 1; 0: until stopped)
      --interval S      seconds between samples, fractions allowed (default 1)
      --csv             CSV: a header, then ISO 8601 UTC time and the readings
                        in volts and degrees Celsius
  read-block [FILE|-]   block 67 as a block file (default -: standard output)
      --words           print the ten words instead
  write-block FILE|-    write a block file (exactly 20 bytes) to the phone: the
                        phone's block and the block to write are recorded in
                        the calibration journal first (nothing is erased unless
                        they are), then the block is read back and compared
      --no-verify       do not read back (for a library that cannot)
      --without-backup  write even when the phone's block cannot be read, so
                        that no copy of it exists (to repair a damaged block)
  off                   switch the phone off service mode
  history               the calibration journal's records, newest first
      --serial S        of this phone only (0x12ab34 or decimal), also from
                        the shop database; without: every record of this bench
      --limit N         the newest N records (default 1000; 0: all)
      --csv             CSV: a header, then a line a record
  restore               write a record of the journal to the phone, as
                        write-block does; one of:
      --newest-verified the newest block known to have been on this phone
                        (read from it, or written and read back)
      --pending         the values of the write to it that did not finish
      --id N            record N of this bench (vostrel history shows them)
      --no-verify, --without-backup  as for write-block

Options (before or after the command):
  --port N              serial port number, 1 for the first (as ComNumber)
  --device PATH         use this device for this run (sets ZDK95EG_PORTS)
  --baud N              line speed in bits per second (as BaudRate)
  --work-mode N         1 service mode, 2 burn-in, 3 or more ZDK (as WorkMode)
  --delay N             as InitServiceModeDelay
  --timeout S           seconds to reach the phone (default 30)
  --settings FILE       settings to read (default: ./vostreltool.ini when it
                        exists); options win over the file
  --trace FILE          write the library's protocol trace to FILE
  --json                JSON: one object for info, ports, history and read-block
                        --words; one object a line for sensors
  -q, --quiet           no progress and no notes on standard error
  -h, --help            this text
  --version             the program's and the library's versions

Exit codes:
  0  done
  1  another failure: the library, a file that cannot be read or written, a
     calibration journal that cannot be written (nothing is then erased)
  2  usage: the command line is wrong
  3  the port cannot be opened (the library says why)
  4  no phone within the timeout, or the phone stopped answering
  5  a transfer step failed (the message says which)
  6  the block read back differs from the block written
  7  the block was written but could not be read back: the phone holds either
     the block written or the one before
  129, 130, 143  ended by SIGHUP, Ctrl+C (SIGINT) or SIGTERM; once the erase
                 of write-block or restore has gone out, the write is finished
                 first
)";
}

} // namespace vostrel::cli
