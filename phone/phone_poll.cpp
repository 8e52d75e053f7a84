// Ping and sensors, and the end of a lost link.
#include "phone/phone_poll.h"

namespace vostrel {

PollResult pollPhone(PhoneSession &s) {
    PollResult result;
    // A ping or sensor read a stop cut short says nothing of the line.
    const auto stopped = [&s, &result] {
        result = PollResult{};
        result.stopped = true;
        return result;
    };
    if (s.stopAsked())
        return stopped();
    result.answered = s.Zdk.WPingMobile(s.PortHandle) != 0;
    if (!result.answered && s.stopAsked())
        return stopped();
    if (result.answered && !s.stopAsked())
        result.sensorsRead = s.Zdk.WGetSensorData(s.PortHandle, &result.readings) != 0;
    if (result.answered && !result.sensorsRead && s.stopAsked())
        return stopped();
    return result;
}

void dropConnection(PhoneSession &s) {
    s.MobileConnected.store(0);
}

} // namespace vostrel
