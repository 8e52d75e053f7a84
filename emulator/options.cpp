// Command-line parsing: a table of options, each with its own value check.
#include "emulator/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

namespace emu {
namespace {

// Turns the argument list into EmulatorOptions, an error text or a request for help.
// parseCommandLine walks the arguments from left to right, finds each name in optionTable and
// hands the value to that row's apply function, which checks it and stores it or returns an error.
// usageText prints the same table through wrapText, so a new row is parsed and documented with no
// other change. parseInteger and parseSeconds are strict: the whole text must be a number, or
// there is no result.
bool isPrintableAscii(const std::string &text) {
    // Taken as unsigned char, so the bytes of non-ASCII text are 0x80 and up and are refused. An
    // empty text passes, which allows an empty product name or language group.
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// Both bounds are inclusive. Malformed and out-of-range text give the same empty result, so one
// error message has to cover both: for 0 to 255, "abc" and "256" end alike.
std::optional<int64_t> integerIn(const std::string &text, int64_t low, int64_t high) {
    auto value = parseInteger(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

// name includes the leading dashes, as it is compared with the argument as typed. help is plain
// running text, since usageText wraps it. For a flag, apply is called with an empty value.
struct OptionRow {
    const char *name;
    const char *valueName; // nullptr: a flag without a value
    std::string help;
    // Applies the value; returns an error text, empty when accepted.
    std::function<std::string(EmulatorOptions &, const std::string &)> apply;
};

// For example, "invalid value '5000' for --garbage: expected 0 to 4096".
std::string badValue(const std::string &option, const std::string &value, const char *wanted) {
    return "invalid value '" + value + "' for " + option + ": expected " + wanted;
}

// One row an option; the help text is built from the same table.
const std::vector<OptionRow> &optionTable() {
    // Built on the first call and kept for the life of the process, so pointers to its rows stay
    // valid.
    static const std::vector<OptionRow> rows = {
        {"--link", "PATH",
         "Also reach the pseudo-terminal through a symbolic link at PATH (an existing link "
         "there is replaced, any other file is left alone and the start fails). Removed at "
         "exit and while unplugged.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // "--link=" arrives here as an empty value. It must be refused, because an empty
             // linkPath is how the emulator knows that no link is wanted.
             if (v.empty())
                 return "--link needs a path";
             o.linkPath = v;
             return {};
         }},
        {"--store", "FILE",
         "Keep the Eelite storage in FILE, saved after every erase and write. A missing "
         "file is created with default calibration; a malformed one stops the start. "
         "Default: storage in memory only.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             if (v.empty())
                 return "--store needs a file name";
             o.storePath = v;
             return {};
         }},
        {"--hardware-id", "N",
         "Hardware id the phone reports (32-bit signed). Default 0x1002 (4098, a model the "
         "stand-in library lists).",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // Checked against the signed range before the cast, so 0xffffffff (4294967295) is
             // refused and does not turn into -1; a negative id is written as -1.
             auto n = integerIn(v, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max());
             if (!n)
                 return badValue("--hardware-id", v, "a 32-bit signed integer");
             o.profile.hardwareId = int32_t(*n);
             return {};
         }},
        {"--sw-version", "N", "Software version byte, 0 to 255. Default 0x31.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             auto n = integerIn(v, 0, 255);
             if (!n)
                 return badValue("--sw-version", v, "0 to 255");
             o.profile.softwareVersion = uint8_t(*n);
             return {};
         }},
        {"--language-group", "TEXT",
         "Language group, at most 15 printable ASCII characters. Default \"Europe West\".",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // The limit is in bytes. The 15 in the message and in the help is plain text and has
             // to follow LanguageGroupMaxLength if that changes.
             if (v.size() > LanguageGroupMaxLength || !isPrintableAscii(v))
                 return badValue("--language-group", v, "at most 15 printable ASCII characters");
             o.profile.languageGroup = v;
             return {};
         }},
        {"--product-name", "TEXT",
         "Product name, at most 18 printable ASCII characters. Default \"Talpa T120\".",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             if (v.size() > ProductNameMaxLength || !isPrintableAscii(v))
                 return badValue("--product-name", v, "at most 18 printable ASCII characters");
             o.profile.productName = v;
             return {};
         }},
        {"--flash-serial", "N", "Flash serial number (32-bit unsigned). Default 0x12ab34.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // The upper bound is 4294967295, so 0xffffffff is accepted here, unlike for
             // --hardware-id.
             auto n = integerIn(v, 0, std::numeric_limits<uint32_t>::max());
             if (!n)
                 return badValue("--flash-serial", v, "a 32-bit unsigned integer");
             o.profile.flashSerial = uint32_t(*n);
             return {};
         }},
        {"--seed", "N",
         "Seed for the sensor drift and the garbage bytes, for repeatable runs. Default: "
         "from the clock.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // The bound is the largest signed 64-bit value because parseInteger returns a signed
             // number. A seed of 0 counts as given: seedFrom tests whether the option is set, not
             // its value.
             auto n = integerIn(v, 0, std::numeric_limits<int64_t>::max());
             if (!n)
                 return badValue("--seed", v, "a non-negative integer");
             o.seed = uint64_t(*n);
             return {};
         }},
        {"--no-wire-delay", nullptr,
         "Answer at once instead of pacing replies at the line's baud rate.",
         [](EmulatorOptions &o, const std::string &) -> std::string {
             o.wireDelay = false;
             return {};
         }},
        {"--refuse-service", "N",
         "Leave the first N service-mode entries after each power-up unanswered.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             auto n = integerIn(v, 0, 1000000);
             if (!n)
                 return badValue("--refuse-service", v, "0 to 1000000");
             o.faults.refuseServiceEntries = int(*n);
             return {};
         }},
        {"--ping-limit", "N",
         "Answer only the first N pings after each power-up, then ignore pings.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // 0 is a real limit that leaves every ping unanswered; having no limit is the unset
             // optional.
             auto n = integerIn(v, 0, 1000000000);
             if (!n)
                 return badValue("--ping-limit", v, "0 to 1000000000");
             o.faults.pingLimit = int(*n);
             return {};
         }},
        {"--block-size", "N",
         "Report N (0 to 65535) as every block's size instead of its own; a read then "
         "delivers N bytes, and more than fit in a frame (128) is refused.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             auto n = integerIn(v, 0, 65535);
             if (!n)
                 return badValue("--block-size", v, "0 to 65535");
             o.faults.reportedBlockSize = int32_t(*n);
             return {};
         }},
        {"--fail-query", nullptr, "Refuse every block size and version query (storage failure).",
         [](EmulatorOptions &o, const std::string &) -> std::string {
             o.faults.failQuery = true;
             return {};
         }},
        {"--fail-read", nullptr, "Refuse every block read (storage failure).",
         [](EmulatorOptions &o, const std::string &) -> std::string {
             o.faults.failRead = true;
             return {};
         }},
        {"--fail-erase", nullptr, "Refuse every block erase (storage failure); the block is kept.",
         [](EmulatorOptions &o, const std::string &) -> std::string {
             o.faults.failErase = true;
             return {};
         }},
        {"--fail-write", nullptr, "Refuse every block write (storage failure); nothing is stored.",
         [](EmulatorOptions &o, const std::string &) -> std::string {
             o.faults.failWrite = true;
             return {};
         }},
        {"--unplug-after", "SECONDS",
         "Unplug SECONDS after each plug-in: the pseudo-terminal is closed, so the library "
         "sees a hang-up.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // 0 is accepted and makes the unplug due in the first pass of the poll loop, after
             // the terminal's path has been printed.
             auto s = parseSeconds(v);
             if (!s)
                 return badValue("--unplug-after", v, "a number of seconds");
             o.faults.unplugAfter = *s;
             return {};
         }},
        {"--replug-after", "SECONDS",
         "Plug in again SECONDS after each unplug, on a new pseudo-terminal. Default: stay "
         "unplugged until SIGUSR1.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // Armed by every unplug, whether from the timer, SIGUSR1 or a request. Together with
             // --unplug-after the phone therefore cycles between the two states.
             auto s = parseSeconds(v);
             if (!s)
                 return badValue("--replug-after", v, "a number of seconds");
             o.faults.replugAfter = *s;
             return {};
         }},
        {"--garbage", "N", "Send N (0 to 4096) random bytes before every reply.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             auto n = integerIn(v, 0, 4096);
             if (!n)
                 return badValue("--garbage", v, "0 to 4096");
             o.faults.garbageBytes = int(*n);
             return {};
         }},
        {"--silent", nullptr, "Read every request and answer none.",
         [](EmulatorOptions &o, const std::string &) -> std::string {
             o.faults.silent = true;
             return {};
         }},
        {"--short-read", "N",
         "Send only the first N (0 to 128) bytes of a block in every read reply.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // 0 is allowed and means a read reply that carries none of the block's data.
             auto n = integerIn(v, 0, 128);
             if (!n)
                 return badValue("--short-read", v, "0 to 128");
             o.faults.shortRead = int(*n);
             return {};
         }},
        {"--corrupt-write", nullptr,
         "Store other bytes than a write sends (the lowest bit of each turned).",
         [](EmulatorOptions &o, const std::string &) -> std::string {
             o.faults.corruptWrite = true;
             return {};
         }},
        {"--ignore", "CMD",
         "Read every request of command CMD and answer none (may be given more than once); "
         "CMD as for --unplug-on.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             // parseRequestTrigger would accept "ping:2", but only the command is kept here, so a
             // count has to be refused or it would be lost without notice.
             auto trigger = parseRequestTrigger(v);
             if (!trigger || v.find(':') != std::string::npos)
                 return badValue("--ignore", v, "CMD (see --help)");
             o.faults.ignored.insert(trigger->command);
             return {};
         }},
        {"--unplug-on", "CMD",
         "CMD or CMD:N. Unplug instead of answering the Nth request (default 1, counted "
         "from the start, across replugs) of command CMD, once. CMD is one of: " +
             requestTriggerNames() + ".",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             auto trigger = parseRequestTrigger(v);
             if (!trigger)
                 return badValue("--unplug-on", v, "CMD or CMD:N, N from 1 (see --help)");
             // When the option is repeated the last one wins, whereas --ignore collects its
             // commands in a set.
             o.faults.unplugOn = *trigger;
             return {};
         }},
        {"--die-on", "CMD",
         "CMD or CMD:N. Kill this process with SIGKILL instead of answering the Nth request of "
         "command CMD "
         "(as --unplug-on): the terminal is left as a crash leaves it, and the link dangles "
         "(at <link>.gone, never at the freed terminal's number, which the next terminal "
         "opened on this machine takes).",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             auto trigger = parseRequestTrigger(v);
             if (!trigger)
                 return badValue("--die-on", v, "CMD or CMD:N, N from 1 (see --help)");
             o.faults.dieOn = *trigger;
             return {};
         }},
        {"--hold-on", "CMD",
         "CMD or CMD:N. Neither carry out nor answer the Nth request of command CMD (as "
         "--unplug-on), once: the caller waits for an answer at that step; later requests are "
         "answered as ever.",
         [](EmulatorOptions &o, const std::string &v) -> std::string {
             auto trigger = parseRequestTrigger(v);
             if (!trigger)
                 return badValue("--hold-on", v, "CMD or CMD:N, N from 1 (see --help)");
             o.faults.holdOn = *trigger;
             return {};
         }},
        {"--quiet", nullptr, "Log only errors.",
         [](EmulatorOptions &o, const std::string &) -> std::string {
             // --quiet and --verbose write the same field, so the later one on the command line
             // counts.
             o.logLevel = LogLevel::Quiet;
             return {};
         }},
        {"--verbose", nullptr, "Also log every frame, decoded and in hexadecimal.",
         [](EmulatorOptions &o, const std::string &) -> std::string {
             o.logLevel = LogLevel::Verbose;
             return {};
         }},
    };
    return rows;
}

} // namespace

// Takes an optional sign, then decimal digits or 0x and hexadecimal digits, and nothing else, not
// even spaces. A leading zero does not mean octal: "010" is 10 and "-0x10" is -16.
std::optional<int64_t> parseInteger(const std::string &text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    // The check for a second character keeps a lone "0" decimal.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches text with no digits at all: "", "-" and "0x".
    if (i >= text.size())
        return std::nullopt;
    // Magnitudes up to 2^63 so that the most negative 64-bit value still parses.
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Tests for overflow before it can happen, by turning magnitude * base + digit <= limit
        // around. For 9223372036854775808 the last step has magnitude 922337203685477580 and digit
        // 8: (limit - 8) / 10 is 922337203685477579, so it is refused. With a minus sign the limit
        // is one higher, the quotient is 922337203685477580, and it passes.
        if (magnitude > (limit - uint64_t(digit)) / uint64_t(base))
            return std::nullopt;
        magnitude = magnitude * uint64_t(base) + uint64_t(digit);
    }
    // A magnitude of 2^63 does not fit in int64_t, so 1 is taken off before the cast and again
    // after the negation. Zero is handled apart because 0 - 1 would wrap round; "-0" gives 0.
    if (negative)
        return magnitude == 0 ? 0 : -int64_t(magnitude - 1) - 1;
    return int64_t(magnitude);
}

// The character check shuts out forms that strtod would take: signs, exponents, hexadecimal,
// "inf", "nan" and leading spaces. "2.5" passes, "1e3" and "-1" do not.
std::optional<double> parseSeconds(const std::string &text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    // strtod sets errno on a range error but does not clear it on success, so an older value would
    // look like a failure.
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end pointer catches what the character check lets through: "1.2.3" stops after "1.2",
    // and "." converts nothing. The cap of 1e7 seconds keeps the later conversion to clock ticks
    // within reach.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value > 1e7)
        return std::nullopt;
    return value;
}

// Stops at the first error or at --help, so whichever comes first decides the outcome. Options
// applied before that stay in the result, but main uses them only for Run. A repeated option is
// applied again in order.
ParsedCommandLine parseCommandLine(const std::vector<std::string> &args) {
    ParsedCommandLine result;
    auto fail = [&result](std::string error) {
        result.action = ParsedCommandLine::Action::Fail;
        result.error = std::move(error);
        return result;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.action = ParsedCommandLine::Action::Help;
            return result;
        }
        // Plain words and single-dash arguments other than -h end here. A bare "--" gets past and
        // fails as an unknown option.
        if (arg.rfind("--", 0) != 0)
            return fail("unexpected argument '" + arg + "'");
        // Split at the first '=', so a value may contain more of them: "--link=/tmp/a=b" gives the
        // path "/tmp/a=b". Without one, the whole argument is the name.
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const OptionRow *row = nullptr;
        for (const OptionRow &candidate : optionTable())
            if (name == candidate.name)
                row = &candidate;
        if (row == nullptr)
            return fail("unknown option '" + name + "'");
        std::string value;
        // A flag refuses any '=', even with nothing after it, as in "--quiet=".
        if (row->valueName == nullptr) {
            if (eq != std::string::npos)
                return fail(name + " takes no value");
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken as it is, even when it looks like an option: "--link
            // --help" makes "--help" the path. The increment keeps the loop from parsing it again.
            value = args[++i];
        } else {
            return fail(name + " needs a value (" + row->valueName + ")");
        }
        std::string error = row->apply(result.options, value);
        if (!error.empty())
            return fail(error);
    }
    return result;
}

// Fills each line with as many words as fit, the indent counting towards width. A word too long
// for a line is not split and overruns it. With indent 2 and width 7, "aa bb cc" gives "  aa bb"
// and "  cc": the first line is exactly 7 wide, and adding "cc" would make it 10. Every line ends
// with a newline; empty text gives an empty result.
std::string wrapText(const std::string &text, std::size_t indent, std::size_t width) {
    std::string out;
    std::string line;
    std::size_t i = 0;
    const auto flush = [&] {
        out += std::string(indent, ' ') + line + "\n";
        line.clear();
    };
    while (i < text.size()) {
        // find returns npos for the last word, so min makes the end of the text its end.
        const std::size_t end = std::min(text.find(' ', i), text.size());
        const std::string word = text.substr(i, end - i);
        i = end + 1;
        // Two spaces in a row yield an empty word; skipping it reduces the run to a single space.
        if (word.empty())
            continue;
        if (!line.empty() && indent + line.size() + 1 + word.size() > width)
            flush();
        line += (line.empty() ? "" : " ") + word;
    }
    // The loop flushes only when a word does not fit, so the last line is still pending here.
    if (!line.empty())
        flush();
    return out;
}

std::string usageText() {
    std::string text =
        "Usage: zdk-phone-emulator [OPTION]...\n" +
        wrapText("Plays a phone on a pseudo-terminal for the stand-in service library. Prints "
                 "the terminal's path on stdout, one line each time the phone is plugged in. "
                 "A phone just plugged in is out of service mode until it accepts a "
                 "service-mode entry. SIGUSR1 unplugs the phone or plugs it in again on a new "
                 "terminal; SIGINT and SIGTERM end it.",
                 0, UsageWidth) +
        "\n";
    for (const OptionRow &row : optionTable()) {
        std::string head = std::string("  ") + row.name;
        if (row.valueName != nullptr)
            head += std::string(" ") + row.valueName;
        text += head + "\n" + wrapText(row.help, 6, UsageWidth);
    }
    // Written by hand because --help has no row: parseCommandLine handles it before it looks in
    // the table.
    text += "  -h, --help\n      Show this text and exit.\n";
    text += "\n" + wrapText("Exit status: 0 after SIGINT or SIGTERM, 1 on a start-up failure, "
                            "2 on a bad command line.",
                            0, UsageWidth);
    return text;
}

} // namespace emu
