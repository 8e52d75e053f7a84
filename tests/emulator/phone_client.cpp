// termios set-up and a poll loop with one deadline per receive.
#include "phone_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace emutest {

using SteadyClock = std::chrono::steady_clock;

// Plays the library's side of the emulator's terminal: encoded frames go out through a
// non-blocking descriptor, and the bytes that come back pass through one decoder that hands out
// whole frames. open must succeed before anything is sent or received. call is a send followed by
// a receive and compares no sequence numbers, so a frame left from an earlier exchange would be
// returned as the answer. The descriptor and the decoder are the state kept between calls, and
// close resets both.
zdkproto::Frame request(zdkproto::Command command, uint8_t seq, std::vector<uint8_t> payload) {
    return zdkproto::Frame{seq, zdkproto::code(command), std::move(payload)};
}

PhoneClient::~PhoneClient() {
    close();
}

// Can be repeated, because fd_ goes back to -1; open and the destructor rely on that. Resetting
// the decoder keeps half a frame from joining the next terminal's bytes.
void PhoneClient::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    decoder_.reset();
}

std::string PhoneClient::open(const std::string &path, speed_t speed) {
    close();
    // O_NOCTTY keeps this from becoming the test's controlling terminal, and O_NONBLOCK makes idle
    // reads return EAGAIN instead of blocking past the deadline.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return "open " + path + ": " + std::strerror(errno);
    if (!setSpeed(speed))
        return "termios on " + path + ": " + std::strerror(errno);
    return {};
}

bool PhoneClient::setSpeed(speed_t speed) {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, which could otherwise report a lost carrier.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
}

bool PhoneClient::send(const zdkproto::Frame &frame) {
    const auto bytes = zdkproto::encodeFrame(frame);
    return bytes && sendRaw(*bytes);
}

bool PhoneClient::sendRaw(const std::vector<uint8_t> &bytes) {
    // A write may take only part: if 200 of 300 bytes go out, the next write starts at 200 with
    // 100 left.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n < 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

PhoneClient::Result PhoneClient::receive(zdkproto::Frame &frame,
                                         std::chrono::milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        // Ask the decoder before polling: one read can bring two frames, and the second would
        // otherwise wait for bytes that may never come.
        if (auto next = decoder_.next()) {
            frame = *next;
            return Result::Frame;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Result::Timeout;
        uint8_t buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            decoder_.feed(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // read 0, EIO or POLLHUP: the master side is gone.
        return Result::HangUp;
    }
}

std::optional<zdkproto::Frame> PhoneClient::receive(std::chrono::milliseconds timeout) {
    zdkproto::Frame frame;
    if (receive(frame, timeout) != Result::Frame)
        return std::nullopt;
    return frame;
}

std::optional<zdkproto::Frame> PhoneClient::call(const zdkproto::Frame &req,
                                                 std::chrono::milliseconds timeout) {
    if (!send(req))
        return std::nullopt;
    return receive(timeout);
}

bool PhoneClient::waitForHangUp(std::chrono::milliseconds timeout) {
    zdkproto::Frame ignored;
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        // Frames that arrive before the hang-up are dropped, and each round gets only the time
        // that is left.
        const Result result = receive(ignored, std::chrono::milliseconds(remainingMs(deadline)));
        if (result == Result::HangUp)
            return true;
        if (result == Result::Timeout)
            return false;
    }
}

} // namespace emutest
