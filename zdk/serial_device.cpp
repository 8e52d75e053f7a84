// Serial I/O with poll and non-blocking descriptors: a silent or vanished
// device ends a call at its deadline instead of blocking in read or write.
#include "zdk/serial_device.h"

#include "link/device_holders.h"
#include "zdk/own_terminal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zdk {

namespace {

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// The device's real name, so two links to one device share one lock file.
std::string resolvedPath(const std::string &path) {
    char *real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string s(real);
    std::free(real);
    return s;
}

ErrorReport ioFailure(const std::string &what, const std::string &path, int errnum) {
    return {ErrorCode::OpenFailed,
            "Cannot " + what + " " + printableText(path) + ": " + std::strerror(errnum)};
}

} // namespace

namespace {

// The PID in the port's lock file, when a live process holds one; 0 otherwise.
long lockHolder(const std::string &lockDirectory, const std::string &path) {
    LockFile probe;
    return probe.acquire(lockDirectory, resolvedPath(path)) == LockFile::Outcome::Busy
               ? probe.holder()
               : 0;
}

int getSerialSettings(int fd, serial_struct *settings) {
    return ::ioctl(fd, TIOCGSERIAL, settings);
}

int setSerialSettings(int fd, const serial_struct *settings) {
    return ::ioctl(fd, TIOCSSERIAL, settings);
}

} // namespace

ErrorReport SerialDevice::describeHolders(const std::string &path, const std::string &lockDirectory,
                                          long locker) const {
    if (const std::vector<vst::DeviceHolder> holders = vst::deviceHolders(root_, path);
        !holders.empty())
        return describePortHolders(path, holders);
    // Gone since, or not to be seen: the holder of the lock file, or of the
    // record lock, as far as known.
    const long holder = lockHolder(lockDirectory, path);
    return describePortBusy(path, holder > 0 ? holder : locker, root_);
}

const SerialDriver &systemSerialDriver() {
    static const SerialDriver driver{getSerialSettings, setSerialSettings};
    return driver;
}

bool SerialDevice::open(const std::string &path, speed_t speed, Parity parity,
                        const std::string &lockDirectory, ErrorReport &error) {
    close();
    notes_.clear();
    if (const std::optional<std::string> what = ownTerminal(root_, path)) {
        error = {ErrorCode::OpenFailed, "Refusing " + printableText(path) + ": it is " + *what +
                                            ", not a line to a phone; name the phone's serial "
                                            "port instead"};
        return false;
    }
    // Looked for before the open: opening a port can already disturb what is
    // on it (the modem lines change), and a program that took no lock of any
    // kind is seen only here. The descriptors alone: reading the kernel's lock
    // table waits for a grace period of the kernel on every start, and a lock
    // on the port is seen on the descriptor once it is open (below). A holder
    // found is named with everything known of it.
    if (!vst::deviceHolders(root_, path, vst::HolderScan::DescriptorsOnly).empty()) {
        error = describeHolders(path, lockDirectory);
        return false;
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        error = err == EBUSY ? describePortBusy(path, lockHolder(lockDirectory, path), root_)
                             : describeOpenFailure(err, path, deviceAccess(path));
        return false;
    }
    if (!::isatty(fd.get())) {
        error = describeOpenFailure(ENOTTY, path);
        return false;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        error = err == EWOULDBLOCK ? describeHolders(path, lockDirectory)
                                   : ioFailure("lock", path, err);
        return false;
    }
    // A record lock (fcntl, or one of an open file description) of another
    // process, whose descriptors this one may not see.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        error = describeHolders(path, lockDirectory, probe.l_pid);
        return false;
    }
    switch (lock_.acquire(lockDirectory, resolvedPath(path))) {
    case LockFile::Outcome::Busy:
        error = lock_.holder() > 0 ? describePortBusy(path, lock_.holder(), root_)
                                   : describeForeignLock(path, lock_.path(), lock_.foreign());
        return false;
    case LockFile::Outcome::NotUsed:
        notes_.push_back("running without a UUCP lock file: " + printableText(lock_.note()));
        break;
    case LockFile::Outcome::Held:
        break;
    }
    savedValid_ = ::tcgetattr(fd.get(), &saved_) == 0;
    fd_ = std::move(fd);
    path_ = path;
    // Keeps further opens off the line while it is ours. The flag belongs to
    // the line, not to our descriptor, so it is set only once the port is
    // surely ours. Root is not held off by it; flock and the lock file are.
    ::ioctl(fd_.get(), TIOCEXCL);
    if (!applyTermios(speed, parity, error)) {
        close();
        return false;
    }
    setLowLatency();
    ::tcflush(fd_.get(), TCIOFLUSH);
    return true;
}

// USB adapters hold back what they receive for up to 16 ms unless asked not
// to; a request and its reply then cost the wire time, not the adapter's timer.
void SerialDevice::setLowLatency() {
    serial_struct settings{};
    if (driver_.getSerial(fd_.get(), &settings) != 0) {
        notes_.push_back("the driver of " + printableText(path_) + " offers no low-latency mode (" +
                         std::strerror(errno) + "); replies may come up to a timer tick late");
        return;
    }
    if ((settings.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    savedSerial_ = settings;
    settings.flags |= ASYNC_LOW_LATENCY;
    if (driver_.setSerial(fd_.get(), &settings) != 0) {
        notes_.push_back("the driver of " + printableText(path_) + " refused low-latency mode (" +
                         std::strerror(errno) + "); replies may come up to a timer tick late");
        return;
    }
    lowLatencySet_ = true;
}

bool lineSettings(termios &tio, speed_t speed, Parity parity) {
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS | CSIZE | PARENB | PARODD);
    tio.c_cflag |= CS8;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    if (parity != Parity::None) {
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK;
        if (parity == Parity::Odd)
            tio.c_cflag |= PARODD;
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0;
}

IoStatus lineStatusForErrno(int errnum) {
    switch (errnum) {
    case EIO:    // the other end of a pseudo-terminal closed, a USB adapter pulled
    case ENXIO:  // the device went away under the descriptor
    case ENODEV: // the same, as some drivers say it
    case EPIPE:  // nobody reads the other end any more
        return IoStatus::HangUp;
    default:
        return IoStatus::Error;
    }
}

void SerialDevice::close() {
    if (fd_.valid()) {
        if (lowLatencySet_)
            driver_.setSerial(fd_.get(), &savedSerial_);
        // At once, not after the output drains: on a line that nobody reads
        // any more, draining could wait for ever.
        if (savedValid_)
            ::tcsetattr(fd_.get(), TCSANOW, &saved_);
        // Clear the exclusive flag, or a line whose other end stays open
        // (a pty) would refuse our own later reopen as an ordinary user.
        ::ioctl(fd_.get(), TIOCNXCL);
        fd_.reset();
    }
    lowLatencySet_ = false;
    savedValid_ = false;
    lock_.release();
}

bool SerialDevice::applyTermios(speed_t speed, Parity parity, ErrorReport &error) {
    termios tio{};
    if (::tcgetattr(fd_.get(), &tio) != 0) {
        error = ioFailure("configure", path_, errno);
        return false;
    }
    if (!lineSettings(tio, speed, parity) || ::tcsetattr(fd_.get(), TCSANOW, &tio) != 0) {
        error = ioFailure("configure", path_, errno);
        return false;
    }
    speed_ = speed;
    parity_ = parity;
    return true;
}

bool SerialDevice::setSpeed(speed_t speed, ErrorReport &error) {
    return applyTermios(speed, parity_, error);
}

bool SerialDevice::setParity(Parity parity, ErrorReport &error) {
    return applyTermios(speed_, parity, error);
}

bool SerialDevice::hungUp() const {
    if (!fd_.valid())
        return true;
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SerialDevice::discardInput() {
    if (fd_.valid())
        ::tcflush(fd_.get(), TCIFLUSH);
}

IoResult SerialDevice::writeAll(const uint8_t *data, std::size_t size, Clock::time_point deadline,
                                int cancelFd) {
    IoResult result;
    while (result.bytes < size) {
        const ssize_t n = ::write(fd_.get(), data + result.bytes, size - result.bytes);
        if (n > 0) {
            result.bytes += static_cast<std::size_t>(n);
            continue;
        }
        const int err = n < 0 ? errno : EAGAIN;
        if (err == EINTR)
            continue;
        if (err != EAGAIN) {
            result.status = lineStatusForErrno(err);
            result.errnum = err;
            return result;
        }
        pollfd fds[2] = {{fd_.get(), POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        pollfd &p = fds[0];
        const int ready = ::poll(fds, cancelFd >= 0 ? 2 : 1, remainingMs(deadline));
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            result.status = IoStatus::Cancelled;
            return result;
        }
        if (ready == 0) {
            result.status = IoStatus::Timeout;
            return result;
        }
        if (ready < 0 && errno != EINTR) {
            result.status = IoStatus::Error;
            result.errnum = errno;
            return result;
        }
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            result.status = IoStatus::HangUp;
            return result;
        }
    }
    return result;
}

IoResult SerialDevice::readSome(uint8_t *buffer, std::size_t size, Clock::time_point deadline,
                                int cancelFd) {
    IoResult result;
    for (;;) {
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {cancelFd, POLLIN, 0}};
        pollfd &p = fds[0];
        const int ready = ::poll(fds, cancelFd >= 0 ? 2 : 1, remainingMs(deadline));
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            result.status = IoStatus::Cancelled;
            return result;
        }
        if (ready == 0) {
            result.status = IoStatus::Timeout;
            return result;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            result.status = IoStatus::Error;
            result.errnum = errno;
            return result;
        }
        if ((p.revents & POLLNVAL) != 0) {
            result.status = IoStatus::Error;
            result.errnum = EBADF;
            return result;
        }
        const ssize_t n = ::read(fd_.get(), buffer, size);
        if (n > 0) {
            result.bytes = static_cast<std::size_t>(n);
            return result;
        }
        if (n == 0) {
            result.status = IoStatus::HangUp;
            return result;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == EAGAIN) {
            // Readable with nothing to read: a hang-up flag without data.
            if ((p.revents & (POLLHUP | POLLERR)) != 0) {
                result.status = IoStatus::HangUp;
                return result;
            }
            if (remainingMs(deadline) == 0) {
                result.status = IoStatus::Timeout;
                return result;
            }
            continue;
        }
        result.status = lineStatusForErrno(err);
        result.errnum = err;
        return result;
    }
}

} // namespace zdk
