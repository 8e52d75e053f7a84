// DISPLAY parsing and a plain connect to the X server's socket.
#include "app/display_check.h"

#include "link/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vostrel {

namespace {

// Tests whether an X display takes a connection, without speaking any X protocol over it.
// checkDisplay decides from the environment whether X is meant at all and has DISPLAY split into
// host and number; xServerAnswers then picks a local socket or TCP. The connect helpers report a
// failure through errnum, which is worth reading only after false and ends up as text in why.
std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool connectUnix(const std::string &path, bool abstract, int &errnum) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    // Leaves at least one zero byte after the path, so that a file path stays terminated.
    if (path.size() + offset >= sizeof address.sun_path) {
        errnum = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name starts with a zero byte and ends where the length says, so counting the
    // whole array would name another socket. For /tmp/.X11-unix/X0 the length is the offset of
    // sun_path plus 1 plus 17.
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const vst::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        errnum = errno;
        return false;
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), length) == 0)
        return true;
    errnum = errno;
    return false;
}

// A connect that gives up after two seconds, so that an unreachable host does
// not hold the start.
bool connectTcp(const std::string &host, int port, int &errnum) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        errnum = EHOSTUNREACH;
        return false;
    }
    bool connected = false;
    // Stands when no address yields a socket, as that branch leaves errnum alone.
    errnum = ECONNREFUSED;
    for (addrinfo *a = found; a != nullptr && !connected; a = a->ai_next) {
        const vst::UniqueFd fd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!fd)
            continue;
        if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd.get(), POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // A socket turns writable when its connect fails too, so SO_ERROR tells the outcome.
            // If poll runs out, error is still 0 and ETIMEDOUT is reported. The 2000 ms count for
            // each address anew.
            if (::poll(&p, 1, 2000) == 1 &&
                ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                connected = true;
            else
                errnum = error != 0 ? error : ETIMEDOUT;
        } else {
            errnum = errno;
        }
    }
    ::freeaddrinfo(found);
    return connected;
}

} // namespace

std::optional<XDisplayAddress> parseXDisplay(const std::string &display) {
    // The last colon splits, so ::1:0 gives host ::1 and number 0.
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos || colon + 1 >= display.size())
        return std::nullopt;
    XDisplayAddress address;
    address.host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    char *end = nullptr;
    const long number = std::strtol(rest.c_str(), &end, 10);
    // localhost:10.0 gives 10: parsing stops at the dot and the screen is ignored. The upper
    // limit, 59535, keeps 6000 + number a valid port.
    if (end == rest.c_str() || number < 0 || number > 65535 - 6000 || (*end != '\0' && *end != '.'))
        return std::nullopt;
    address.number = static_cast<int>(number);
    return address;
}

bool xServerAnswers(const XDisplayAddress &address, std::string &why,
                    const std::string &socketFolder) {
    int errnum = 0;
    if (address.host.empty() || address.host == "unix") {
        const std::string path = socketFolder + "/X" + std::to_string(address.number);
        // The file is tried only after the abstract socket fails, so errnum then belongs to the
        // file, whose path the message shows.
        if (connectUnix(path, true, errnum) || connectUnix(path, false, errnum))
            return true;
        why = path + ": " + std::strerror(errnum);
        return false;
    }
    if (connectTcp(address.host, 6000 + address.number, errnum))
        return true;
    why = address.host + ":" + std::to_string(6000 + address.number) + ": " + std::strerror(errnum);
    return false;
}

DisplayCheck checkDisplay() {
    const std::string platform = environment("QT_QPA_PLATFORM");
    const std::string x11 = environment("DISPLAY");
    const std::string wayland = environment("WAYLAND_DISPLAY");
    // Only the X platform is checked: others (offscreen, Wayland) are Qt's.
    const bool onX = platform.rfind("xcb", 0) == 0 || (platform.empty() && wayland.empty());
    // A platform that merely begins with xcb counts as X; with none set, a non-empty
    // WAYLAND_DISPLAY rules X out.
    if (!onX)
        return {true, {}};
    if (x11.empty())
        return {false, "vostreltool: no display (DISPLAY and WAYLAND_DISPLAY are unset); run it "
                       "in a desktop session, or under xvfb-run"};
    const auto address = parseXDisplay(x11);
    if (!address)
        return {false, "vostreltool: DISPLAY=" + x11 + " names no X display (host:number)"};
    std::string why;
    if (!xServerAnswers(*address, why))
        return {false, "vostreltool: the X display " + x11 + " does not answer (" + why +
                           "); start it, or run the tool under xvfb-run"};
    return {true, {}};
}

} // namespace vostrel
