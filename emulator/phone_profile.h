// Who the emulated phone says it is: the identity the service library reads.
#pragma once

#include <cstdint>
#include <string>

#include "link/zdk_api.h"

namespace emu {

inline constexpr std::size_t LanguageGroupMaxLength = 15; // field of 16 with terminator
inline constexpr std::size_t ProductNameMaxLength = 18;   // field of 19 with terminator

struct PhoneProfile {
    // 0x1002 is the Talpa T120 of the stand-in library's model list.
    int32_t hardwareId = 0x1002;
    uint8_t softwareVersion = 0x31;
    std::string languageGroup = "Europe West";
    std::string productName = "Talpa T120";
    uint32_t flashSerial = 0x0012AB34;
};

// The identity record as the library hands it to the tool: both texts
// zero-terminated inside their fields, the rest of each field zero.
MobileInformation mobileInformation(const PhoneProfile &profile);

} // namespace emu
