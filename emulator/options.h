// The emulator's command line, parsed by a pure function so every accepted and
// rejected form is testable without starting a process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/faults.h"
#include "emulator/log.h"
#include "emulator/phone_profile.h"

namespace emu {

struct EmulatorOptions {
    std::string linkPath;  // empty: no link
    std::string storePath; // empty: the store lives in memory only
    PhoneProfile profile;
    std::optional<uint64_t> seed; // none: seeded from the clock
    bool wireDelay = true;
    FaultOptions faults;
    LogLevel logLevel = LogLevel::Normal;
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Fail };
    Action action = Action::Run;
    EmulatorOptions options;
    std::string error; // for Fail: one line naming the offending argument
};

// args excludes the program name. Options take their value as the next
// argument or after '='. A later option overrides an earlier one.
ParsedCommandLine parseCommandLine(const std::vector<std::string> &args);

// The --help text: every option with its meaning and default, no line wider
// than UsageWidth.
inline constexpr std::size_t UsageWidth = 79;
std::string usageText();
// Words of text in lines of at most width columns, each indented.
std::string wrapText(const std::string &text, std::size_t indent, std::size_t width);

// Number forms accepted on the command line; exposed for their own tests.
// Decimal, or hexadecimal with 0x; the whole text must be the number.
std::optional<int64_t> parseInteger(const std::string &text);
// A non-negative, finite number of seconds, decimals allowed.
std::optional<double> parseSeconds(const std::string &text);

} // namespace emu
