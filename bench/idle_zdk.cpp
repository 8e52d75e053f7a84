// libZdk95eg.so for the start-up benchmark when no phone stand-in is at hand:
// the tool's start-up finds its identity texts, a model list and a port, and
// every other call fails at once (idle_zdk_fallback.cpp), so the window shows
// without a serial device.
#include "link/zdk_api.h"

#include <cstring>

namespace {

const SupportedMobile Models[] = {{0x5a01, "Bench idle model"}, {0, nullptr}};

int32_t fillText(char *text, const char *value) {
    std::strncpy(text, value, ZdkTextSize - 1);
    text[ZdkTextSize - 1] = '\0';
    return 1;
}

} // namespace

#define VST_IDLE_EXPORT extern "C" __attribute__((visibility("default")))

VST_IDLE_EXPORT int32_t WLibraryVersion(char *text) {
    return fillText(text, "Bench idle library 1.0");
}
VST_IDLE_EXPORT int32_t WLibraryCopyright(char *text) {
    return fillText(text, "No copyright");
}
VST_IDLE_EXPORT int32_t WLibraryCompileDate(char *text) {
    return fillText(text, __DATE__);
}
VST_IDLE_EXPORT int32_t WLibraryCompileTime(char *text) {
    return fillText(text, __TIME__);
}
VST_IDLE_EXPORT const SupportedMobile *WGetSupportedMobiles() {
    return Models;
}
VST_IDLE_EXPORT int32_t WComOpen(int32_t portIndex, int32_t baudRate) {
    return portIndex >= 0 && baudRate > 0 ? 1 : -1;
}
