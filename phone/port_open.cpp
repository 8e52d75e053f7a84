// The port opened through the library, its reason kept when it refuses.
#include "phone/port_open.h"

#include "phone/phone_texts.h"

#include <climits>
#include <cstring>

namespace vostrel {

// Wraps the library's port calls: numbers counted from 1 become indexes, and text buffers become
// strings or nothing. openPhonePort() leaves its result in the session's PortHandle, and a refusal
// is explained through lastLibraryError(). The two mapping questions check their entry point for
// null first, as a library may lack it.
int32_t portIndexOf(int32_t comNumber) {
    // Port 1 gives index 0 and port 0 gives -1; INT32_MIN - 1 would be signed overflow, which is
    // undefined.
    return comNumber == INT32_MIN ? INT32_MIN : comNumber - 1;
}

std::optional<std::string> portDevice(const ZdkEntryPoints &zdk, int32_t comNumber) {
    if (zdk.WComPortDevice == nullptr)
        return std::nullopt;
    char text[ZdkTextSize] = {};
    const int32_t known = zdk.WComPortDevice(portIndexOf(comNumber), text);
    // Ends the text inside the buffer even if the library filled all of it, so the string built
    // below stops there.
    text[ZdkTextSize - 1] = '\0';
    if (known == 0 || text[0] == '\0')
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> portMappingSource(const ZdkEntryPoints &zdk) {
    char text[ZdkTextSize] = {};
    if (zdk.WComPortSource == nullptr || zdk.WComPortSource(text) == 0)
        return std::nullopt;
    text[ZdkTextSize - 1] = '\0';
    if (text[0] == '\0')
        return std::nullopt;
    return std::string(text);
}

std::string lastLibraryError(const ZdkEntryPoints &zdk) {
    char errorText[ZdkTextSize] = {};
    zdk.WComGetErrorString(zdk.WComGetLastError(), errorText);
    errorText[ZdkTextSize - 1] = '\0';
    return errorText;
}

std::optional<PortOpenFailure> openPhonePort(PhoneSession &s, int32_t comNumber) {
    s.PortHandle = s.Zdk.WComOpen(portIndexOf(comNumber), s.BaudRate);
    if (s.PortHandle != -1)
        return std::nullopt;
    const std::string text = lastLibraryError(s.Zdk);
    return PortOpenFailure{s.Zdk.WComGetLastError(), text};
}

std::array<std::string, 4> libraryIdentity(const ZdkEntryPoints &zdk) {
    std::array<std::string, 4> texts;
    const TWLibraryVersion calls[] = {zdk.WLibraryVersion, zdk.WLibraryCopyright,
                                      zdk.WLibraryCompileDate, zdk.WLibraryCompileTime};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        char text[ZdkTextSize];
        std::memset(text, 0, sizeof text);
        calls[i](text);
        // recordText() stops at the buffer's end by itself, so no terminator is forced here.
        texts[i] = recordText(text, sizeof text);
    }
    return texts;
}

} // namespace vostrel
