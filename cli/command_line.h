// The command line of vostrel: a subcommand and its options, checked before
// anything touches a port.
#pragma once

#include <QStringList>
#include <optional>
#include <string>

namespace vostrel::cli {

enum class Command { Ports, Info, Sensors, ReadBlock, WriteBlock, Off, History, Restore };

// Which journal record restore writes.
enum class RestoreChoice { None, NewestVerified, Pending, Id };

// What a run is asked to do. Options left out stay empty: the settings file
// or the built-in default decides.
struct CliRequest {
    Command command = Command::Info;
    std::optional<int32_t> port;       // as ComNumber
    std::optional<std::string> device; // a fixed device path for this run
    std::optional<int32_t> baud;
    std::optional<int32_t> workMode;
    std::optional<int32_t> delay; // as InitServiceModeDelay
    double timeoutSeconds = 30;   // to reach the phone
    std::optional<std::string> settings;
    std::optional<std::string> trace;
    bool json = false;
    bool quiet = false;
    // sensors
    int count = 1; // 0: until stopped
    double intervalSeconds = 1;
    bool csv = false;
    // read-block, write-block
    std::string file; // "-": standard input or output
    bool words = false;
    bool noVerify = false;
    // write-block, restore: write although the phone's block cannot be read
    bool withoutBackup = false;
    // history
    std::optional<uint32_t> serial; // none: every record of this bench
    int limit = 1000;               // the newest this many; 0: all
    // restore
    RestoreChoice restore = RestoreChoice::None;
    int64_t recordId = 0;
};

struct ParseOutcome {
    enum class Kind { Run, Help, Version, Usage };
    Kind kind = Kind::Usage;
    CliRequest request;
    std::string message; // Usage: what is wrong
};

// arguments without the program's name, each one's bytes as Latin-1: that
// keeps every byte, so a file name that is no UTF-8 still names its file, and
// messages show it as given.
ParseOutcome parseCommandLine(const QStringList &arguments);

// The --help text, with the subcommands, the options and the exit codes.
std::string helpText();

// Exit codes a script can test.
enum ExitCode : int {
    ExitDone = 0,
    ExitFailure = 1, // the library, a file, anything else that went wrong
    ExitUsage = 2,
    ExitPortFailed = 3,
    ExitNoPhone = 4,
    ExitTransferFailed = 5,
    ExitVerifyFailed = 6,
    // The block was written, but reading it back failed: the phone holds
    // either block.
    ExitReadBackFailed = 7,
    ExitInterrupted = 130, // 128 + SIGINT; SIGTERM gives 143
};

} // namespace vostrel::cli
