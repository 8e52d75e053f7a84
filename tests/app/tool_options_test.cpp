// The window program's command line: --help and --version answered, Qt's own
// display options seen before Qt starts, everything else left to Qt.
#include "app/tool_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vostrel {
namespace {

using Answer = ToolOptions::Answer;

// Runs a table of argument lists through parseToolOptions and compares the answer, the platform
// and the display found in each, then checks the version and help texts. A row that leaves out its
// last fields demands that no platform or display be found, so the short rows test that too.
struct OptionsRow {
    const char *name;
    std::vector<std::string> arguments;
    Answer answer;
    std::optional<std::string> platform = std::nullopt;
    std::optional<std::string> display = std::nullopt;
};

// Help wins in either order: "--version --help" still gives Help. The word after -platform is
// taken as its value even if it looks like an option, so "-platform -reverse" gives the platform
// "-reverse", while a -platform with nothing after it gives none and still runs.
const OptionsRow optionRows[] = {
    {"nothing", {}, Answer::Run},
    {"help", {"--help"}, Answer::Help},
    {"short help", {"-h"}, Answer::Help},
    {"version", {"--version"}, Answer::Version},
    {"short version", {"-v"}, Answer::Version},
    {"help wins over version", {"--version", "--help"}, Answer::Help},
    {"help after Qt's options", {"-style", "Windows", "-reverse", "--help"}, Answer::Help},
    {"Qt's options alone", {"-style", "Windows", "-reverse"}, Answer::Run},
    {"platform after a blank", {"-platform", "offscreen"}, Answer::Run, "offscreen"},
    {"platform after an equals sign", {"-platform=xcb"}, Answer::Run, "xcb"},
    {"platform with two dashes", {"--platform", "wayland"}, Answer::Run, "wayland"},
    {"display", {"-display", ":7"}, Answer::Run, std::nullopt, ":7"},
    {"display with two dashes and equals", {"--display=:8"}, Answer::Run, std::nullopt, ":8"},
    {"both", {"-display", ":3", "-platform", "xcb"}, Answer::Run, "xcb", ":3"},
    {"platform without its value", {"-platform"}, Answer::Run},
    {"a platform's name is not taken for an option",
     {"-platform", "-reverse"},
     Answer::Run,
     "-reverse"},
    {"unknown words are Qt's to refuse", {"file.blk", "--frobnicate"}, Answer::Run},
};

TEST(ToolOptions, EachCommandLineGivesItsAnswerAndItsDisplay) {
    for (const OptionsRow &row : optionRows) {
        SCOPED_TRACE(row.name);
        // The arguments come without the program's name: the first element is already an option,
        // and an empty list means a plain start.
        const ToolOptions options = parseToolOptions(row.arguments);
        EXPECT_EQ(options.answer, row.answer);
        EXPECT_EQ(options.platform, row.platform);
        EXPECT_EQ(options.display, row.display);
    }
}

TEST(ToolOptions, TheAnswersNameTheProgramAndItsOptions) {
    EXPECT_EQ(toolVersionText("1.2.3"), "vostreltool 1.2.3 (Vostrel Sensors Tool)\n");
    const std::string help = toolHelpText();
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the help begins with the usage line.
    EXPECT_EQ(help.rfind("Usage: vostreltool", 0), 0u) << help;
    for (const char *named : {"--help", "--version", "-style", "-reverse", "-platform", "-display",
                              "vostreltool.ini", "Port"})
        EXPECT_NE(help.find(named), std::string::npos) << named;
    EXPECT_EQ(help.back(), '\n');
}

} // namespace
} // namespace vostrel
