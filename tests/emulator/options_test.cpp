// Command-line parsing: accepted forms set what they say, rejected forms name
// the offending argument, and --help lists exactly the options that parse.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "emulator/options.h"

namespace {

using emu::EmulatorOptions;
using emu::ParsedCommandLine;

// Feeds argument lists to the command-line parser and compares the resulting options or error
// text, without starting a process. Accepted and rejected lines sit in two tables that meet at the
// limits: what one takes as the largest value, the other refuses one step higher. The help text is
// read back and each option found there goes through the same parser, so text and parser cannot
// drift apart unnoticed. The number parsers and the text wrapping are also called directly with
// their edge cases.
struct GoodLine {
    const char *name;
    std::vector<std::string> args;
    std::function<bool(const EmulatorOptions &)> check;
};

TEST(CommandLine, DefaultsWithoutArguments) {
    const ParsedCommandLine parsed = emu::parseCommandLine({});
    // The options mean something only after a successful parse, so the action is asserted before
    // they are looked at.
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run);
    const EmulatorOptions &o = parsed.options;
    EXPECT_TRUE(o.linkPath.empty());
    EXPECT_TRUE(o.storePath.empty());
    EXPECT_TRUE(o.wireDelay);
    EXPECT_FALSE(o.seed.has_value());
    EXPECT_EQ(o.faults.refuseServiceEntries, 0);
    // No value is not the same as zero: --ping-limit 0 is accepted below and stores 0.
    EXPECT_FALSE(o.faults.pingLimit.has_value());
    EXPECT_FALSE(o.faults.failQuery || o.faults.failRead || o.faults.failErase ||
                 o.faults.failWrite || o.faults.silent);
    EXPECT_NE(o.profile.hardwareId, 0); // 0 ends the library's model list
    // The built-in texts have to respect the same limits as texts given on the command line. For
    // the language group the tables below accept 15 characters and refuse 16, for the product name
    // 18 and 19.
    EXPECT_LE(o.profile.languageGroup.size(), emu::LanguageGroupMaxLength);
    EXPECT_LE(o.profile.productName.size(), emu::ProductNameMaxLength);
}

TEST(CommandLine, AcceptedForms) {
    // Many rows sit right on a limit: 2147483647 is the largest hardware id and 0xffffffff the
    // largest flash serial, and one more is refused in the next table. Hex digits may mix cases,
    // so 0x1A2b is 6699. An option that needs a value takes the next argument whatever it looks
    // like, so "--link --store" sets the link path to "--store" and leaves the store path empty.
    const std::vector<GoodLine> rows = {
        {"link separate",
         {"--link", "/tmp/x/tty0"},
         [](auto &o) { return o.linkPath == "/tmp/x/tty0"; }},
        {"link with equals", {"--link=/tmp/y"}, [](auto &o) { return o.linkPath == "/tmp/y"; }},
        {"store", {"--store", "s.txt"}, [](auto &o) { return o.storePath == "s.txt"; }},
        {"hardware id hex",
         {"--hardware-id", "0x1A2b"},
         [](auto &o) { return o.profile.hardwareId == 0x1a2b; }},
        {"hardware id negative",
         {"--hardware-id=-5"},
         [](auto &o) { return o.profile.hardwareId == -5; }},
        {"hardware id int32 max",
         {"--hardware-id", "2147483647"},
         [](auto &o) { return o.profile.hardwareId == 2147483647; }},
        {"sw version 42",
         {"--sw-version", "42"},
         [](auto &o) { return o.profile.softwareVersion == 42; }},
        {"sw version 0xff",
         {"--sw-version", "0xff"},
         [](auto &o) { return o.profile.softwareVersion == 255; }},
        {"language group 15 chars",
         {"--language-group", "ABCDEFGHIJKLMNO"},
         [](auto &o) { return o.profile.languageGroup == "ABCDEFGHIJKLMNO"; }},
        {"empty language group",
         {"--language-group="},
         [](auto &o) { return o.profile.languageGroup.empty(); }},
        {"product name 18 chars",
         {"--product-name", "Test Phone 123456X"},
         [](auto &o) { return o.profile.productName == "Test Phone 123456X"; }},
        {"flash serial uint32 max",
         {"--flash-serial", "0xffffffff"},
         [](auto &o) { return o.profile.flashSerial == 0xffffffffu; }},
        {"seed", {"--seed", "12345"}, [](auto &o) { return o.seed == 12345u; }},
        {"no wire delay", {"--no-wire-delay"}, [](auto &o) { return !o.wireDelay; }},
        {"refuse service",
         {"--refuse-service", "3"},
         [](auto &o) { return o.faults.refuseServiceEntries == 3; }},
        {"ping limit zero", {"--ping-limit", "0"}, [](auto &o) { return o.faults.pingLimit == 0; }},
        {"block size 21",
         {"--block-size", "21"},
         [](auto &o) { return o.faults.reportedBlockSize == 21; }},
        {"all four failures",
         {"--fail-query", "--fail-read", "--fail-erase", "--fail-write"},
         [](auto &o) {
             // The four switches are independent, so giving them together must set each of them.
             return o.faults.failQuery && o.faults.failRead && o.faults.failErase &&
                    o.faults.failWrite;
         }},
        {"unplug and replug",
         {"--unplug-after", "1.5", "--replug-after=0.25"},
         [](auto &o) { return o.faults.unplugAfter == 1.5 && o.faults.replugAfter == 0.25; }},
        {"garbage", {"--garbage", "7"}, [](auto &o) { return o.faults.garbageBytes == 7; }},
        {"silent", {"--silent"}, [](auto &o) { return o.faults.silent; }},
        {"short read", {"--short-read", "4"}, [](auto &o) { return o.faults.shortRead == 4; }},
        {"corrupt write", {"--corrupt-write"}, [](auto &o) { return o.faults.corruptWrite; }},
        {"ignored commands",
         {"--ignore", "get-sensor-data", "--ignore=ping"},
         [](auto &o) {
             // Repeating --ignore adds to the set, unlike --sw-version, where the later value
             // replaces the earlier one. The order on the command line does not matter, as the
             // comparison is between sets.
             return o.faults.ignored == std::set<uint8_t>{0x01, 0x23};
         }},
        {"quiet", {"--quiet"}, [](auto &o) { return o.logLevel == emu::LogLevel::Quiet; }},
        {"verbose", {"--verbose"}, [](auto &o) { return o.logLevel == emu::LogLevel::Verbose; }},
        {"later option wins",
         {"--sw-version", "1", "--sw-version", "2"},
         [](auto &o) { return o.profile.softwareVersion == 2; }},
        {"unplug on a command, first request",
         {"--unplug-on", "ping"},
         [](auto &o) {
             // Without a number after the command the trigger means the first such request, so
             // "ping" equals "ping:1". The other trigger has to stay unset.
             return o.faults.unplugOn == emu::RequestTrigger{0x01, 1} && !o.faults.dieOn;
         }},
        {"unplug on the third block write",
         {"--unplug-on=eelite-block-write:3"},
         [](auto &o) {
             // The part before the colon gives the command code and the part after it the count,
             // here the third request.
             return o.faults.unplugOn == emu::RequestTrigger{0x33, 3};
         }},
        {"die on the service-mode entry",
         {"--die-on", "enter-service-mode:12"},
         [](auto &o) {
             return o.faults.dieOn == emu::RequestTrigger{0x10, 12} && !o.faults.unplugOn;
         }},
        {"die on a sensor read",
         {"--die-on", "get-sensor-data"},
         [](auto &o) {
             return o.faults.dieOn == emu::RequestTrigger{0x23, 1};
         }},
        {"hold the first block erase",
         {"--hold-on", "eelite-block-erase"},
         [](auto &o) {
             // The three triggers are separate options; setting one must not leak into the others.
             return o.faults.holdOn == emu::RequestTrigger{0x32, 1} && !o.faults.dieOn &&
                    !o.faults.unplugOn;
         }},
        {"value that looks like an option",
         {"--link", "--store"},
         [](auto &o) { return o.linkPath == "--store" && o.storePath.empty(); }},
    };
    for (const GoodLine &row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedCommandLine parsed = emu::parseCommandLine(row.args);
        // A row that fails to parse ends the test here and shows the parser's own error, since
        // checking its options would say nothing.
        ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Run) << parsed.error;
        EXPECT_TRUE(row.check(parsed.options));
    }
}

// errorMentions only has to occur somewhere in the message, so the wording around it may change.
struct BadLine {
    std::vector<std::string> args;
    const char *errorMentions;
};

TEST(CommandLine, RejectedForms) {
    // The numbers lie one step outside their ranges: 256 for the software version, 65536 for the
    // block size, 0x100000000 for the flash serial. Trigger counts are stricter than other
    // numbers: they start at 1 and are decimal only, so "ping:0x2" fails although --sw-version
    // takes 0xff. Command names must match exactly, in lower case and with hyphens. An empty path
    // is refused, while an empty language group is accepted above. One bad argument spoils the
    // line even after valid options.
    const std::vector<BadLine> rows = {
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"-x"}, "-x"},
        {{"--link"}, "needs a value"},
        {{"--link="}, "--link"},
        {{"--store="}, "--store"},
        {{"--silent=yes"}, "takes no value"},
        {{"--hardware-id", "2147483648"}, "--hardware-id"},
        {{"--hardware-id", "12x"}, "--hardware-id"},
        {{"--sw-version", "256"}, "--sw-version"},
        {{"--sw-version", "-1"}, "--sw-version"},
        {{"--language-group", "ABCDEFGHIJKLMNOP"}, "--language-group"},
        {{"--language-group", "tab\there"}, "--language-group"},
        {{"--product-name", "Nineteen characters"}, "--product-name"},
        {{"--product-name", "caf\xc3\xa9"}, "--product-name"},
        {{"--flash-serial", "0x100000000"}, "--flash-serial"},
        {{"--flash-serial", "-1"}, "--flash-serial"},
        {{"--seed", "-3"}, "--seed"},
        {{"--refuse-service", "-1"}, "--refuse-service"},
        {{"--ping-limit", "many"}, "--ping-limit"},
        {{"--block-size", "65536"}, "--block-size"},
        {{"--unplug-after", "-1"}, "--unplug-after"},
        {{"--unplug-after", "nan"}, "--unplug-after"},
        {{"--replug-after", ""}, "--replug-after"},
        {{"--garbage", "5000"}, "--garbage"},
        {{"--unplug-on", "PING"}, "--unplug-on"},
        {{"--unplug-on", "pong"}, "--unplug-on"},
        {{"--unplug-on", "ping:0"}, "--unplug-on"},
        {{"--unplug-on", "ping:"}, "--unplug-on"},
        {{"--unplug-on", "ping:-1"}, "--unplug-on"},
        {{"--unplug-on", "ping:0x2"}, "--unplug-on"},
        {{"--unplug-on", "ping:2:3"}, "--unplug-on"},
        {{"--unplug-on", ":2"}, "--unplug-on"},
        {{"--die-on", "unknown"}, "--die-on"},
        {{"--die-on", "get_sensor_data"}, "--die-on"},
        {{"--die-on", "ping:1000000001"}, "--die-on"},
        {{"--die-on"}, "needs a value"},
        {{"--hold-on", "ping:0"}, "--hold-on"},
        {{"--hold-on", "erase"}, "--hold-on"},
        {{"--sw-version", "1", "--fail-read", "extra"}, "extra"},
    };
    for (const BadLine &row : rows) {
        // These rows have no name, so the joined arguments serve as the label in a failure
        // message.
        std::string line;
        for (const std::string &a : row.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const ParsedCommandLine parsed = emu::parseCommandLine(row.args);
        EXPECT_EQ(parsed.action, ParsedCommandLine::Action::Fail);
        EXPECT_NE(parsed.error.find(row.errorMentions), std::string::npos) << parsed.error;
    }
}

TEST(CommandLine, HelpWinsAndListsEveryOptionThatParses) {
    // Help takes precedence even when another valid option stands before it.
    EXPECT_EQ(emu::parseCommandLine({"--fail-read", "--help"}).action,
              ParsedCommandLine::Action::Help);
    EXPECT_EQ(emu::parseCommandLine({"-h"}).action, ParsedCommandLine::Action::Help);

    // Every option named in the help text must be accepted, with a sample value
    // when the help shows one; and the list must cover every fault the emulator has.
    const std::string usage = emu::usageText();
    // Matches a line with exactly two leading spaces, one long option and at most one placeholder
    // in capitals. Lines of any other shape are skipped as descriptions. An option printed in
    // another layout would therefore be missed here and reported as absent by the list below.
    const std::regex optionPattern("^  (--[a-z-]+)( [A-Z]+)?$");
    std::set<std::string> listed;
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        const std::string line = usage.substr(start, end - start);
        // If the last line has no line feed, end is npos: substr then takes the rest of the text,
        // and start is set to the size so that the loop ends.
        start = end == std::string::npos ? usage.size() : end + 1;
        std::smatch m;
        if (!std::regex_match(line, m, optionPattern))
            continue;
        listed.insert(m[1]);
        // m[2] includes the space before the placeholder, which is why the comparisons below say "
        // PATH" and not "PATH". Paths, files and texts get "x", commands "ping", and any other
        // placeholder "1".
        std::vector<std::string> args{m[1]};
        if (m[2].matched)
            args.push_back(m[2] == " PATH" || m[2] == " FILE" || m[2] == " TEXT" ? "x"
                           : m[2] == " CMD"                                      ? "ping"
                                                                                 : "1");
        SCOPED_TRACE(line);
        EXPECT_EQ(emu::parseCommandLine(args).action, ParsedCommandLine::Action::Run);
    }
    // The loop above shows that what is listed also parses; this one shows that the expected names
    // are listed. A new option has to be added here to be covered. As listed is a set, the count
    // is 0 or 1.
    for (const char *expected :
         {"--link",           "--store",          "--hardware-id",   "--sw-version",
          "--language-group", "--product-name",   "--flash-serial",  "--seed",
          "--no-wire-delay",  "--refuse-service", "--ping-limit",    "--block-size",
          "--fail-query",     "--fail-read",      "--fail-erase",    "--fail-write",
          "--unplug-after",   "--replug-after",   "--garbage",       "--silent",
          "--quiet",          "--verbose",        "--unplug-on",     "--die-on",
          "--ignore",         "--short-read",     "--corrupt-write", "--hold-on"})
        EXPECT_EQ(listed.count(expected), 1u) << expected;
}

TEST(CommandLine, HelpAndWrappedTextsFitTheWidth) {
    struct Row {
        const char *name;
        std::string text;
        std::size_t indent;
        std::size_t width;
    };
    // At 30 characters the word cannot fit a width of 20. Its row allows 2 + 30 = 32, because the
    // word is expected to stay whole on a line of its own.
    const std::string longWord(30, 'w');
    const Row rows[] = {
        {"usage", emu::usageText(), 0, emu::UsageWidth},
        {"wrapped words", emu::wrapText("alpha beta gamma delta epsilon zeta eta theta", 4, 20), 4,
         20},
        {"a word longer than the line stands alone", emu::wrapText("a " + longWord + " b", 2, 20),
         2, 2 + longWord.size()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::size_t start = 0;
        while (start < row.text.size()) {
            const std::size_t end = row.text.find('\n', start);
            // This has to be fatal: with end at npos, end + 1 wraps to 0 and the loop would start
            // over for ever.
            ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
            const std::string line = row.text.substr(start, end - start);
            // The length counts the indent but not the line feed.
            EXPECT_LE(line.size(), row.width) << line;
            // The usage text mixes indents; the wrapped rows have one each.
            if (!line.empty() && row.name != std::string("usage")) {
                // The position of the first character that is not a space equals the indent, so
                // both too little and too much indentation fail.
                EXPECT_EQ(line.find_first_not_of(' '), row.indent) << line;
            }
            start = end + 1;
        }
    }
    // The width includes the indent: 4 spaces and the 16 characters of "alpha beta gamma" fill the
    // 20 exactly. The second line stops at 17, as " zeta" would bring it to 22.
    EXPECT_EQ(emu::wrapText("alpha beta gamma delta epsilon zeta eta theta", 4, 20),
              "    alpha beta gamma\n    delta epsilon\n    zeta eta theta\n");
    // Empty input gives no line at all, not a line holding only the indent.
    EXPECT_EQ(emu::wrapText("", 4, 20), "");
}

TEST(CommandLine, IntegerForms) {
    struct Row {
        const char *text;
        std::optional<int64_t> value;
    };
    // The text has to be a number from its first to its last character, so spaces, exponents and
    // trailing letters are refused. The limits are those of int64_t: the lowest value has a
    // magnitude one above the highest, so a parser that first read it as a positive int64_t would
    // overflow. 0x8000000000000000 is that same magnitude without the minus and is refused.
    const Row rows[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-1", -1},
        {"0x2A", 42},
        {"0X2a", 42},
        {"-0x10", -16},
        {"007", 7}, // decimal, not octal
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"0x8000000000000000", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0xg", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // Optionals are compared, so a refused text is told apart from one that yields 0.
        EXPECT_EQ(emu::parseInteger(row.text), row.value);
    }
}

TEST(CommandLine, SecondsForms) {
    struct Row {
        const char *text;
        std::optional<double> value;
    };
    // Only digits with at most one point are accepted, which is narrower than the standard
    // conversions: no sign, exponent or "inf". A point needs a digit beside it, so ".25" passes
    // and "." does not. 99999999 is well formed but too large.
    const Row rows[] = {
        {"0", 0.0},
        {"2", 2.0},
        {"1.5", 1.5},
        {".25", 0.25},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"inf", std::nullopt},
        {"1..2", std::nullopt},
        {".", std::nullopt},
        {"99999999", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // Comparing doubles exactly works here, because 1.5 and 0.25 have exact binary forms.
        EXPECT_EQ(emu::parseSeconds(row.text), row.value);
    }
}

} // namespace
