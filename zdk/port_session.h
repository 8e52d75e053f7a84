// One open port behind a handle: the serial device, its speed and parity, the
// request/reply exchange with the phone, the trace, and the reopen of a line
// that hung up. Callers hold mutex() for the whole of a call.
#pragma once

#include "protocol/commands.h"
#include "protocol/frame_decoder.h"
#include "zdk/errors.h"
#include "zdk/serial_device.h"
#include "zdk/trace.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zdk {

// Service-mode entries keep offering for delay x 100 ms, at most this many units.
inline constexpr int32_t MaxEntryDelay = 600;
inline constexpr std::chrono::milliseconds EntryUnit{100};
// How long one offer waits for its acknowledgement before the next is sent.
inline constexpr std::chrono::milliseconds OfferWindow{100};

struct Request {
    const char *call = "";
    zdkproto::Command command = zdkproto::Command::Ping;
    std::vector<uint8_t> payload;
    std::chrono::milliseconds allowance{500};
    // The longest reply payload the command can have, for the wire-time budget.
    std::size_t maxReplyPayload = 0;
};

class PortSession {
  public:
    // root stands for / where /proc and /sys are read (ZDK95EG_SYSROOT).
    PortSession(std::string path, int32_t baudRate, std::string lockDirectory,
                std::string root = "/");

    std::mutex &mutex() { return mutex_; }

    // A call holds mutex() from its start to its end, and marks both, so that
    // cancel() (from another thread, without the mutex) ends only the call
    // that is under way, never a later one.
    void beginCall();
    void endCall();
    // Ends the call under way at once (it fails with Cancelled); nothing when
    // no call is under way. Safe from any thread.
    void cancel();
    const std::string &path() const { return path_; }
    // How the path was chosen ("port 1, found by discovery"), for the trace.
    void setOrigin(std::string origin) { origin_ = std::move(origin); }
    // The port index it was opened as, -1 when unknown.
    void setPortIndex(int32_t index) { portIndex_ = index; }
    int32_t portIndex() const { return portIndex_; }
    int32_t baudRate() const { return baudRate_; }

    bool open(ErrorReport &error);
    void close();

    bool configure(int32_t baudRate, ErrorReport &error);
    bool setParity(int32_t parity, ErrorReport &error);

    bool startTrace(const std::string &fileName, ErrorReport &error);
    void stopTrace();

    // Sends the request and returns its reply frame (command | 0x80). A NAK, a
    // time-out or a hang-up gives nullopt with error set. With retry, a request
    // whose reply did not come in time is sent once more with a new sequence
    // number.
    std::optional<zdkproto::Frame> exchange(const Request &request, bool retry, ErrorReport &error);

    // Offers a service-mode entry until it is acknowledged or delay x 100 ms
    // have passed; at least one offer is made.
    bool offerEntry(const char *call, zdkproto::Command command,
                    const std::vector<uint8_t> &payload, int32_t delay, ErrorReport &error);

    // Sequence number of the next request, for tests that play the phone.
    uint8_t nextSeq() const { return seq_; }

  private:
    enum class Outcome { Reply, Nak, Timeout, HangUp, Failed, Cancelled };
    struct Awaited {
        Outcome outcome = Outcome::Timeout;
        zdkproto::Frame frame;
        int errnum = 0;
        uint64_t dropped = 0;
    };

    bool ensureLine(const char *call, ErrorReport &error);
    void startExchange();
    // False, with failure filled in, when the request could not be written.
    bool send(const zdkproto::Frame &frame, Clock::time_point deadline, Awaited &failure);
    Awaited await(uint8_t seq, zdkproto::Command command, Clock::time_point deadline);
    void lineLost(const char *call, int errnum, ErrorReport &error);
    bool openDevice(ErrorReport &error);
    // A note of the device's open, in the trace once: at once while it runs,
    // else when it starts.
    void note(const std::string &text);
    ErrorReport cancelled(const char *call) const;
    // Waits for the time given; false when a cancel came first.
    bool pause(std::chrono::milliseconds time);
    ErrorReport refused(const char *call, const zdkproto::Frame &nak) const;
    std::chrono::milliseconds wireTime(std::size_t bytes) const;

    std::mutex mutex_;
    std::string path_;
    std::string origin_;
    int32_t portIndex_ = -1;
    std::string lockDirectory_;
    int32_t baudRate_;
    speed_t speed_;
    Parity parity_ = Parity::None;
    SerialDevice device_;
    zdkproto::FrameDecoder decoder_;
    ProtocolTrace trace_;
    uint8_t seq_ = 1;
    std::vector<std::string> notes_; // not yet in the trace
    std::set<std::string> noted_;
    UniqueFd cancel_; // an eventfd that cancel() makes readable
    std::atomic<bool> inCall_{false};
};

// Wire bytes of a frame with this payload length when every body byte is stuffed.
std::size_t worstCaseFrameBytes(std::size_t payload);

} // namespace zdk
