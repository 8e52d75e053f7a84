// Ping and sensors, and the end of a lost link.
#include "phone/phone_poll.h"

namespace vostrel {

PollResult pollPhone(PhoneSession &s) {
    PollResult result;
    result.answered = s.Zdk.WPingMobile(s.PortHandle) != 0;
    if (result.answered)
        s.Zdk.WGetSensorData(s.PortHandle, &result.readings);
    return result;
}

void dropConnection(PhoneSession &s) {
    s.MobileConnected.store(0);
}

} // namespace vostrel
