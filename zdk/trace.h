// The readable protocol trace: every frame sent and received, in hex and
// decoded, with a time stamp, plus the events around them (time-outs,
// hang-ups, reopened lines, dropped bytes).
#pragma once

#include "protocol/frame.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zdk {

enum class Direction { Sent, Received };

// "7E 00 01 01 EF 8C".
std::string hexBytes(const uint8_t *data, std::size_t size);
// One trace line without its time stamp: "-> 7E 00 01 01 EF 8C  PING request seq 1".
std::string traceFrameLine(Direction direction, const zdkproto::Frame &frame);

class ProtocolTrace {
  public:
    // Starts a fresh trace file, never through a symbolic link at its name nor
    // into anything but a regular file; false with the reason when it cannot.
    bool start(const std::string &fileName, const std::string &devicePath, std::string &reason);
    void stop();
    bool active() const { return file_ != nullptr; }

    void frame(Direction direction, const zdkproto::Frame &frame);
    void event(const std::string &text);

  private:
    void line(const std::string &text);

    struct FileCloser {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
};

} // namespace zdk
