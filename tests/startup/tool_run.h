// Runs the real tool in a private folder: the executable copied into bin/, an
// optional service library beside it, the working directory work/, and a
// clean environment, so nothing of the build or the caller's shell leaks in.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace startuptest {

// Complete: the 55 entry points and WComPortDevice; OnlyRequired: the 55 alone.
enum class Library { None, Complete, LackingLast, OnlyRequired };

// Path of a built test library variant.
std::string libraryPath(Library library);

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> environment;
    // Set: the run shows a window; it is ended by this signal once the call log
    // shows the worker trying to reach the phone. Unset (0): the run must end
    // by itself.
    int endSignal = 0;
    // The call that, once in the call log, shows the run has got far enough.
    std::string signalAfter = "WInitServiceMode ";
    // Run as an unprivileged user, so that file permissions bind even when the
    // tests run as root.
    bool unprivileged = false;
    // The program to start, relative to the sandbox; bin/vostreltool if empty.
    std::string program;
    // The command line after the program's name.
    std::vector<std::string> arguments;
};

struct RunResult {
    bool exited = false; // ended by exit(), not killed
    int exitCode = -1;
    bool timedOut = false;
    bool signalSent = false;
    std::string standardError;
    std::string standardOutput;
};

class ToolSandbox {
  public:
    ToolSandbox();
    ~ToolSandbox();
    ToolSandbox(const ToolSandbox &) = delete;
    ToolSandbox &operator=(const ToolSandbox &) = delete;

    bool valid() const { return !root_.empty(); }
    std::string binDir() const { return root_ + "/bin"; }
    std::string workDir() const { return root_ + "/work"; }
    std::string root() const { return root_; }
    std::string callLogPath() const { return root_ + "/calls.log"; }

    void placeLibrary(Library library, const std::string &directory);
    void writeWorkFile(const std::string &name, const std::string &content);

    RunResult run(const RunOptions &options);

    // The lines of the call log; empty when the library was never loaded.
    std::vector<std::string> calls() const;
    // A file of the working folder; false when it does not exist.
    bool readWorkFile(const std::string &name, std::string &content) const;
    std::vector<std::string> workFiles() const;

  private:
    std::string root_;
};

std::string readFile(const std::string &path, bool *exists = nullptr);

} // namespace startuptest
