// OutputLog: the program's plain-text log, buffered, created afresh each run.
#pragma once

#include <cstdio>

namespace vostrel {

class TextLog {
  public:
    TextLog() = default;
    ~TextLog() { close(); }
    TextLog(const TextLog &) = delete;
    TextLog &operator=(const TextLog &) = delete;

    // Creates or empties the file. Returns false when it cannot be created.
    bool open(const char *fileName);
    bool isOpen() const { return file_ != nullptr; }
    // Each format carries its own line end. Writes nothing while closed.
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void flush();
    void close();

  private:
    std::FILE *file_ = nullptr;
};

extern TextLog OutputLog;

} // namespace vostrel
