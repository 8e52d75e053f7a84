// Opening the session's port and what the library says of itself: the steps
// every front end takes between loading the library and reaching a phone.
#pragma once

#include "phone/phone_session.h"

#include <array>
#include <optional>
#include <string>

namespace vostrel {

// Why the port did not open, as the library tells it.
struct PortOpenFailure {
    int32_t code = 0;
    std::string text;
};

// The text the library gives for its last error code.
std::string lastLibraryError(const ZdkEntryPoints &zdk);

// Opens port comNumber (1 for the first; the library counts from 0) at the
// session's baud rate and sets PortHandle; nothing on success.
std::optional<PortOpenFailure> openPhonePort(PhoneSession &session, int32_t comNumber);

// The library's port index for a port number (1 for the first): one less,
// the lowest number staying the lowest index instead of wrapping round.
int32_t portIndexOf(int32_t comNumber);

// The device path port comNumber reaches now, as the library maps it; nothing
// when the library cannot tell (it lacks WComPortDevice, or the port is
// beyond its list).
std::optional<std::string> portDevice(const ZdkEntryPoints &zdk, int32_t comNumber);

// Where the library's port mapping comes from now: "ZDK95EG_PORTS", the
// ports.conf file that decides it, or "discovery"; nothing when the library
// cannot say (it lacks WComPortSource).
std::optional<std::string> portMappingSource(const ZdkEntryPoints &zdk);

// The library's version, copyright, compile date and compile time.
std::array<std::string, 4> libraryIdentity(const ZdkEntryPoints &zdk);

} // namespace vostrel
