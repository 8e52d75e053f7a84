// Ping and sensors, and the end of a lost link.
#include "phone/phone_poll.h"

namespace vostrel {

PollResult pollPhone(PhoneSession &s) {
    // A ping or sensor read a stop cut short says nothing of the line.
    PollResult stopped;
    stopped.stopped = true;
    if (s.stopAsked())
        return stopped;
    PollResult result;
    result.answered = s.Zdk.WPingMobile(s.PortHandle) != 0;
    if (!result.answered)
        return s.stopAsked() ? stopped : result;
    if (s.stopAsked())
        return stopped;
    result.sensorsRead = s.Zdk.WGetSensorData(s.PortHandle, &result.readings) != 0;
    if (!result.sensorsRead && s.stopAsked())
        return stopped;
    return result;
}

void dropConnection(PhoneSession &s) {
    s.MobileConnected.store(0);
}

} // namespace vostrel
