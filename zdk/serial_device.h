// One open serial device: exclusive open, raw termios, and reads and writes
// that end at a deadline. What the line was set to before is put back when it
// is closed.
#pragma once

#include "link/unique_fd.h"
#include "zdk/errors.h"
#include "zdk/lock_file.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <linux/serial.h>
#include <string>
#include <termios.h>
#include <vector>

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

// The driver's serial settings (TIOCGSERIAL, TIOCSSERIAL), through which
// low-latency mode is asked for: a seam, so that tests can play a driver
// that offers it. Each returns 0, or -1 with errno set, as ioctl does.
struct SerialDriver {
    int (*getSerial)(int fd, serial_struct *settings);
    int (*setSerial)(int fd, const serial_struct *settings);
};
const SerialDriver &systemSerialDriver();

class SerialDevice {
  public:
    // root stands for / where /proc and /sys are read (a scratch tree in tests).
    explicit SerialDevice(std::string root = "/", const SerialDriver &driver = systemSerialDriver())
        : root_(std::move(root)), driver_(driver) {}
    ~SerialDevice() { close(); }
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Opens path exclusively (TIOCEXCL, flock, UUCP lock file in lockDirectory)
    // in raw 8-bit mode at speed, and in low-latency mode where the driver
    // offers it. Refused without opening it: a terminal of this program's or
    // of the machine's own (ownTerminal), and a device another process has
    // open or has locked. On failure nothing stays open.
    bool open(const std::string &path, speed_t speed, Parity parity,
              const std::string &lockDirectory, ErrorReport &error);
    // Puts back the line settings and the low-latency mode the line had at
    // open, then closes it.
    void close();
    bool isOpen() const { return fd_.valid(); }

    // What the last open found worth a line in the trace (no lock file could
    // be taken, the driver offers no low-latency mode); taken once.
    std::vector<std::string> takeNotes() { return std::move(notes_); }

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
    // Why the port at path is in use: the processes that hold it, else the
    // holder of its lock file, else locker (a record lock's process, -1 for
    // one whose owner the kernel does not say).
    ErrorReport describeHolders(const std::string &path, const std::string &lockDirectory,
                                long locker = 0) const;

    void setLowLatency();

    std::string root_;
    const SerialDriver &driver_;
    UniqueFd fd_;
    LockFile lock_;
    std::string path_;
    speed_t speed_ = B57600;
    Parity parity_ = Parity::None;
    termios saved_{};
    bool savedValid_ = false;
    serial_struct savedSerial_{};
    bool lowLatencySet_ = false;
    std::vector<std::string> notes_;
};

} // namespace zdk
