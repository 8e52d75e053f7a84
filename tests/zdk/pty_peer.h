// A scriptable phone on a pseudo-terminal for tests and benchmarks of the
// library: it answers frames with the shared protocol code, and can stay
// silent, send garbage or broken frames first, refuse commands, hang up and
// come back on the same link path.
#pragma once

#include "protocol/commands.h"
#include "protocol/frame.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zdktest {

struct PhoneState {
    bool inServiceMode = false;
    int32_t hardwareId = 0x1002;
    zdkproto::MobileIdentity identity;
    zdkproto::FlashSerial flash{0x12AB, 0xC0DE};
    zdkproto::SensorReadings sensors{3.91, 4.18, 3.62, 27.5, 23.25, -31.75};
    std::map<uint16_t, zdkproto::BlockContent> blocks;
    PhoneState();
};

enum class Behaviour {
    Answer,          // a clean reply
    Silent,          // reads and never answers
    GarbageFirst,    // line noise with a false start, then the reply
    TruncatedFirst,  // the first bytes of the reply, then the whole reply
    StaleFirst,      // a reply with an older sequence number (and other values), then the reply
    ForeignNakFirst, // a refusal with the request's number naming another command, then the reply
    LateFirst,       // the first request's reply (with other values) comes only with the
                     // next request's reply, before it: a late answer to a timed-out request
    HangUpOnRequest  // closes its side as soon as a request arrives
};

class PtyPeer {
  public:
    explicit PtyPeer(std::string linkPath);
    ~PtyPeer();
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    // A new pseudo-terminal behind the link path, served by a thread.
    bool plugIn(std::string &error);
    // Closes the phone's side: the library's side sees a hang-up.
    void hangUp();

    void setBehaviour(Behaviour b);
    // The next n requests get no answer (then the behaviour holds again).
    void stayQuietFor(int n);
    // Service-mode entries are acknowledged from the nth offer on.
    void enterServiceModeAfter(int offers);
    // Requests other than entries are ignored out of service mode.
    void requireServiceMode(bool on);
    void refuse(zdkproto::Command command, zdkproto::NakReason reason);
    // Replaces the reply payload of a command (for malformed replies).
    void overrideReply(zdkproto::Command command, std::vector<uint8_t> payload);
    // Sleeps the wire time of request and reply at this speed before replying.
    void paceAt(int baud);
    // The descriptor of the phone's end, for reading back what the library set
    // on the line (a pseudo-terminal's two ends share one setting).
    int masterFd() const { return master_.load(); }
    // The terminal's path while plugged in.
    std::string terminalPath() const;

    PhoneState state() const;
    void setState(const PhoneState &state);
    std::vector<zdkproto::Frame> requests() const;
    std::vector<zdkproto::Frame> replies() const;
    int count(zdkproto::Command command) const;
    // The line speed the library set on its side; 0 when unknown.
    int lineBaud() const;

    const std::string &linkPath() const { return linkPath_; }

  private:
    void serve(int masterFd, int wakeFd);
    std::vector<std::vector<uint8_t>> answer(const zdkproto::Frame &request, bool &hangUp);
    void stopThread();
    // Points the link away from this terminal before it is freed.
    void retireLink();

    std::string linkPath_;
    mutable std::mutex mutex_;
    PhoneState state_;
    Behaviour behaviour_ = Behaviour::Answer;
    int quiet_ = 0;
    int entryAfter_ = 1;
    int offers_ = 0;
    bool requireServiceMode_ = false;
    int paceBaud_ = 0;
    std::map<uint8_t, uint8_t> refusals_;
    std::map<uint8_t, std::vector<uint8_t>> overrides_;
    std::vector<zdkproto::Frame> requests_;
    std::vector<zdkproto::Frame> replies_;
    std::vector<uint8_t> lateReply_; // LateFirst: the reply held back
    bool lateHeld_ = false;          // LateFirst: the first reply has been held

    // Atomic: a peer that hangs up on a request closes them from its thread.
    std::atomic<int> master_{-1};
    std::atomic<int> slaveHold_{-1};
    // The terminal the link points at while plugged in; a hang-up on a request
    // retires the link from the serving thread.
    mutable std::mutex linkMutex_;
    std::string slavePath_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace zdktest
