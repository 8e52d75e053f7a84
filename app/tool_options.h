// The window program's command line: its own two options, answered on
// standard output without a display, and Qt's own options (-style, -reverse,
// -platform, -display, ...), which pass through to Qt unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vostrel {

struct ToolOptions {
    enum class Answer { Run, Help, Version };
    Answer answer = Answer::Run;
    // What a display check must see before Qt starts: -platform and -display
    // as Qt reads them ("-platform x", "-platform=x", also with "--").
    std::optional<std::string> platform;
    std::optional<std::string> display;
};

// From the arguments after the program's name. --help or -h, --version or -v
// anywhere answer at once; anything else is Qt's to take or leave.
ToolOptions parseToolOptions(const std::vector<std::string> &arguments);

// "vostreltool 1.1.0 (Vostrel Sensors Tool)\n"
std::string toolVersionText(const std::string &version);
std::string toolHelpText();

} // namespace vostrel
