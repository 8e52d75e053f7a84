// Model names are invented; the ids match the emulator's profiles.
#include "zdk/library_info.h"

#include <atomic>

#ifndef VST_VERSION
#error "VST_VERSION comes from the build"
#endif

namespace zdk {

namespace {

// Callers of supportedMobiles get a pointer and no count, so a new model must go before the
// closing zero entry.
constexpr SupportedMobile models[] = {
    {0x1001, "Talpa T100"}, {0x1002, "Talpa T120"},    {0x1003, "Talpa T120 Duo"},
    {0x2001, "Lumo L5"},    {0x2002, "Lumo L7 Sense"}, {0, ""},
};

// Atomic because retryEnabled and applyOption use it without a lock; off until OptionRetry is
// applied.
std::atomic<bool> retry{false};

} // namespace

std::string libraryVersion() {
    return "libZdk95eg stand-in service library " VST_VERSION " (Linux)";
}
std::string libraryCopyright() {
    return "Copyright (c) 2026 the Vostrel Sensors Tool developers";
}
std::string libraryCompileDate() {
    return __DATE__;
}
std::string libraryCompileTime() {
    return __TIME__;
}

const SupportedMobile *supportedMobiles() {
    return models;
}

bool retryEnabled() {
    return retry.load();
}

// An unknown option leaves the current setting as it was, and the last known one applied wins.
bool applyOption(int32_t option) {
    if (option == OptionNoRetry)
        retry = false;
    else if (option == OptionRetry)
        retry = true;
    else
        return false;
    return true;
}

} // namespace zdk
