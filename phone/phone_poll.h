// One poll of a connected phone: a ping, and when it is answered the six
// sensor readings.
#pragma once

#include "phone/phone_session.h"

namespace vostrel {

struct PollResult {
    // A stop was asked before the poll, or cut it short: nothing is known of
    // the line, and answered is false.
    bool stopped = false;
    bool answered = false;    // false: the line is lost
    bool sensorsRead = false; // the sensor read succeeded; readings mean nothing otherwise
    SensorData readings{};
};

// Pings once; an answered ping is followed by the sensor read. A ping that is
// not answered is the end of the link: the caller clears what it shows, then
// MobileConnected with dropConnection().
PollResult pollPhone(PhoneSession &session);

// The last step of a lost link: from now on a new connect sequence may start.
void dropConnection(PhoneSession &session);

} // namespace vostrel
