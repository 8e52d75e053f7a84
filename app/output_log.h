// OutputLog: the program's plain-text log, created afresh each run. Each line
// reaches the file as it is written, so the log survives a kill and can be
// read while the program runs; a write that fails is told once on stderr.
#pragma once

#include <cstdio>
#include <string>

namespace vostrel {

class TextLog {
  public:
    TextLog() = default;
    ~TextLog() { close(); }
    TextLog(const TextLog &) = delete;
    TextLog &operator=(const TextLog &) = delete;

    enum class Mode { Replace, Append };
    // Creates or empties the file, or with Append adds to what it holds. Only
    // a regular file is written: a symbolic link at the name is not followed,
    // and a FIFO, a device, a folder or a socket there is refused (the open
    // never waits on a FIFO). Returns false when it cannot be opened, with
    // openError() and errno telling why.
    bool open(const char *fileName, Mode mode = Mode::Replace);
    // Why the last open failed: "Permission denied", "a symbolic link, which
    // is not followed", "not a regular file (a FIFO)"; empty after a success.
    const std::string &openError() const { return openError_; }
    // Whether nothing has been written to the file yet, by this run or one
    // before it (an appended file that was not empty).
    bool empty() const;
    bool isOpen() const { return file_ != nullptr; }
    // Each format carries its own line end. Writes nothing while closed.
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void flush();
    void close();

    // Whether a write has failed since the file was opened.
    bool failed() const { return failed_; }

  private:
    std::FILE *file_ = nullptr;
    std::string name_;
    std::string openError_;
    bool failed_ = false;
};

extern TextLog OutputLog;

} // namespace vostrel
