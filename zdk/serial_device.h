// One open serial device: exclusive open, raw termios, and reads and writes
// that end at a deadline.
#pragma once

#include "link/unique_fd.h"
#include "zdk/errors.h"
#include "zdk/lock_file.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <termios.h>

namespace zdk {

using Clock = std::chrono::steady_clock;

enum class Parity : int32_t { None = 0, Odd = 1, Even = 2 };

using vst::UniqueFd;

enum class IoStatus { Ok, Timeout, HangUp, Error, Cancelled };

// The settings of the line, from what it had: raw, 8 data bits, one stop bit,
// no flow control, the parity (checked on input when there is one) and the
// speed. False for a speed termios does not take.
bool lineSettings(termios &tio, speed_t speed, Parity parity);

// What an errno of read(2) or write(2) on the line means: the phone gone (the
// adapter pulled, the other end closed) or another input/output error.
// EAGAIN and EINTR are no outcome; callers wait or try again.
IoStatus lineStatusForErrno(int errnum);

struct IoResult {
    IoStatus status = IoStatus::Ok;
    std::size_t bytes = 0;
    int errnum = 0;
};

class SerialDevice {
  public:
    SerialDevice() = default;
    ~SerialDevice() { close(); }
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Opens path exclusively (TIOCEXCL, flock, UUCP lock file in lockDirectory)
    // in raw 8-bit mode at speed. On failure nothing stays open.
    bool open(const std::string &path, speed_t speed, Parity parity,
              const std::string &lockDirectory, ErrorReport &error);
    void close();
    bool isOpen() const { return fd_.valid(); }

    bool setSpeed(speed_t speed, ErrorReport &error);
    bool setParity(Parity parity, ErrorReport &error);

    // Whether the other end has gone: a hung-up line stays that way.
    bool hungUp() const;
    void discardInput();

    // Both end early with Cancelled once cancelFd (when not -1) is readable.
    IoResult writeAll(const uint8_t *data, std::size_t size, Clock::time_point deadline,
                      int cancelFd = -1);
    // Waits until some bytes arrive or the deadline passes; never returns Ok
    // with zero bytes.
    IoResult readSome(uint8_t *buffer, std::size_t size, Clock::time_point deadline,
                      int cancelFd = -1);

    const std::string &path() const { return path_; }

  private:
    bool applyTermios(speed_t speed, Parity parity, ErrorReport &error);

    UniqueFd fd_;
    LockFile lock_;
    std::string path_;
    speed_t speed_ = B57600;
    Parity parity_ = Parity::None;
};

} // namespace zdk
