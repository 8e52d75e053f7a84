// The connect sequence: from no link to an identified phone. Service-mode
// attempts as the work mode says, the port's parity and speed, pings, the
// identity; progress goes to an observer, and a stop request is honoured at the
// top of each attempt and before each ping, nowhere else.
#pragma once

#include "phone/phone_session.h"

#include <functional>

namespace vostrel {

// What a front end shows of the sequence. Each call is made from the thread
// that runs the sequence; a window hands each one over to its own thread.
class ConnectObserver {
  public:
    virtual ~ConnectObserver() = default;
    // Once, before the first attempt.
    virtual void connecting() = 0;
    // After each failed attempt.
    virtual void progressStep() = 0;
    // The phone answered a ping; the identity calls follow.
    virtual void readingInfo() = 0;
    // The identity texts of the session are filled. The window shows them and
    // reads block 67 here; the sequence marks the phone connected afterwards.
    virtual void identified() = 0;
};

// The points where the sequence hands over to its front end, and the one
// between its two flag writes, where another thread may look at the state.
enum class ConnectPoint {
    BeforeConnecting,
    BeforeProgressStep,
    BeforeReadingInfo,
    BeforeIdentified,
    BetweenFlagWrites, // MobileConnected written, InitThreadActive not yet
};

// What the runner of the sequence provides.
struct ConnectControl {
    std::function<bool()> stopRequested;
    std::function<void(int milliseconds)> sleep;
    // Called at each point, when set (tests hold the sequence there).
    std::function<void(ConnectPoint)> reached;
};

enum class ConnectOutcome {
    Identified, // MobileConnected is 1
    Stopped,    // a stop request was seen
    NoAnswer,   // ten pings went unanswered
};

// Runs the sequence on the session. InitThreadActive must be 1 on entry; it is
// 0 when the sequence returns, and MobileConnected was set before it when the
// phone was identified.
ConnectOutcome runConnectSequence(PhoneSession &session, ConnectObserver &observer,
                                  const ConnectControl &control);

} // namespace vostrel
