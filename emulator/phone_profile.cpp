// Packs the profile into the 36-byte identity record.
#include "emulator/phone_profile.h"

#include <algorithm>
#include <cstring>

namespace emu {

MobileInformation mobileInformation(const PhoneProfile &profile) {
    MobileInformation info;
    std::memset(&info, 0, sizeof info);
    info.MobileSWVersion = profile.softwareVersion;
    // Cut rather than overflow, and always leave room for the terminator.
    std::memcpy(info.LanguageGroup, profile.languageGroup.data(),
                std::min(profile.languageGroup.size(), sizeof info.LanguageGroup - 1));
    std::memcpy(info.ProductName, profile.productName.data(),
                std::min(profile.productName.size(), sizeof info.ProductName - 1));
    return info;
}

} // namespace emu
