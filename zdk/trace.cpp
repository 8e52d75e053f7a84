// Each line is flushed as it is written, so a trace survives a crash of the
// program that uses the library.
#include "zdk/trace.h"

#include "link/regular_file.h"
#include "protocol/commands.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace zdk {

// Turns protocol frames and events into time-stamped text lines in one open file. Both kinds end
// in line(), which uses file_ without checking it, so frame() and event() test it first and do
// nothing while no trace runs. A successful start() must therefore come before anything is
// recorded.
std::string hexBytes(const uint8_t *data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(size * 3);
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            s += ' ';
        // The high half comes first: 0x7E picks digits 7 and 14, giving "7E".
        s += digits[data[i] >> 4];
        s += digits[data[i] & 0x0F];
    }
    return s;
}

std::string traceFrameLine(Direction direction, const zdkproto::Frame &frame) {
    const auto wire = zdkproto::encodeFrame(frame);
    const std::string hex = wire ? hexBytes(wire->data(), wire->size()) : std::string("(oversize)");
    return std::string(direction == Direction::Sent ? "-> " : "<- ") + hex + "  " +
           zdkproto::describeFrame(frame);
}

bool ProtocolTrace::start(const std::string &fileName, const std::string &devicePath,
                          std::string &reason) {
    // A running trace gets its closing line and is closed before the new file is opened, so a
    // failed start leaves no trace active.
    stop();
    vst::OpenedFile opened = vst::openOwnFileForWriting(fileName, vst::WriteMode::Replace);
    if (!opened.ok()) {
        reason = opened.reason;
        return false;
    }
    std::FILE *f = ::fdopen(opened.fd.get(), "w");
    if (f == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    // The stream now owns the descriptor and fclose will close it; keeping it in opened as well
    // would close it twice.
    opened.fd.release();
    file_.reset(f);
    event("trace started on " + devicePath);
    return true;
}

void ProtocolTrace::stop() {
    if (file_)
        event("trace stopped");
    file_.reset();
}

void ProtocolTrace::frame(Direction direction, const zdkproto::Frame &frame) {
    if (file_)
        line(traceFrameLine(direction, frame));
}

void ProtocolTrace::event(const std::string &text) {
    if (file_)
        line("-- " + text);
}

void ProtocolTrace::line(const std::string &text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder is the part within the second: 1700000000042 leaves 42, printed as .042.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file_.get(), "%s.%03d %s\n", stamp, static_cast<int>(ms), text.c_str());
    std::fflush(file_.get());
}

} // namespace zdk
