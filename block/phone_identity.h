// The phone a block belongs to, as far as the phone told it: the one identity
// the block rules, the backups and the journal's records share.
#pragma once

#include <cstdint>
#include <optional>

namespace vostrel {

struct PhoneIdentity {
    std::optional<uint32_t> serial; // the flash serial number
    std::optional<int32_t> hardwareId;
    std::optional<int32_t> softwareVersion;
};

inline bool operator==(const PhoneIdentity &a, const PhoneIdentity &b) {
    return a.serial == b.serial && a.hardwareId == b.hardwareId &&
           a.softwareVersion == b.softwareVersion;
}

} // namespace vostrel
