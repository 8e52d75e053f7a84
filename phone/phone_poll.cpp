// Ping and sensors, and the end of a lost link.
#include "phone/phone_poll.h"

namespace vostrel {

PollResult pollPhone(PhoneSession &s) {
    PollResult result;
    result.answered = s.Zdk.WPingMobile(s.PortHandle) != 0;
    if (result.answered)
        result.sensorsRead = s.Zdk.WGetSensorData(s.PortHandle, &result.readings) != 0;
    return result;
}

void dropConnection(PhoneSession &s) {
    s.MobileConnected.store(0);
}

} // namespace vostrel
