// zdk-phone-emulator: a phone on a pseudo-terminal for the stand-in library.
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/log.h"
#include "emulator/options.h"

// Parses the arguments, then prints the help text, reports a bad command line with status 2, or
// runs the emulator and passes its status on.
int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const emu::ParsedCommandLine parsed = emu::parseCommandLine(args);
    switch (parsed.action) {
    case emu::ParsedCommandLine::Action::Help:
        std::fputs(emu::usageText().c_str(), stdout);
        return 0;
    case emu::ParsedCommandLine::Action::Fail:
        std::fprintf(stderr, "zdk-phone-emulator: %s\nTry 'zdk-phone-emulator --help'.\n",
                     parsed.error.c_str());
        return 2;
    case emu::ParsedCommandLine::Action::Run:
        break;
    }
    // Set before the emulator is built and run, so that its first info lines already follow
    // --quiet.
    emu::setLogLevel(parsed.options.logLevel);
    emu::Emulator emulator(parsed.options);
    return emulator.run();
}
