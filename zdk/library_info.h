// What the library says about itself: identity texts, the phone models it
// knows, and its library-wide options.
#pragma once

#include "link/zdk_api.h"

#include <string>

namespace zdk {

std::string libraryVersion();
std::string libraryCopyright();
std::string libraryCompileDate();
std::string libraryCompileTime();

// Ends with an entry whose HWId is 0 (and whose name is empty).
const SupportedMobile *supportedMobiles();

// WConfigLibrary options.
inline constexpr int32_t OptionNoRetry = 1;
inline constexpr int32_t OptionRetry = 2;
bool retryEnabled();
// False for an option the library does not know.
bool applyOption(int32_t option);

} // namespace zdk
