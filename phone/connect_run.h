// One run of the connect sequence that another thread may stop, with the rule
// for cutting it short in one place: a stop is seen where the sequence looks
// for it, and the library call under way may be cancelled as well, but only
// until the phone has answered a ping; from then on the identification runs
// to its end, so that a phone is never left half identified.
#pragma once

#include "phone/connect_sequence.h"

#include <atomic>

namespace vostrel {

class ConnectRun {
  public:
    explicit ConnectRun(PhoneSession &session) : session_(session) {}
    ConnectRun(const ConnectRun &) = delete;
    ConnectRun &operator=(const ConnectRun &) = delete;

    // Runs the sequence once on the calling thread, reporting to observer;
    // the session's InitThreadActive must be 1.
    ConnectOutcome run(ConnectObserver &observer, const ConnectControl &control);

    // From any thread, once a stop has been asked: ends the library call
    // under way while a stop still counts. Does nothing after the phone has
    // answered, or with a library that cannot cancel.
    void cancelCall();

  private:
    PhoneSession &session_;
    std::atomic<bool> stoppable_{true};
};

} // namespace vostrel
