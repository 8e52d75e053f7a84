// printf-style formatting into bounded texts.
#include "phone/phone_texts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vostrel {

namespace {
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char *pattern, ...) {
    char buffer[PhoneTextLimit + 1];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}
} // namespace

std::string describeHardware(int32_t hardwareId, const SupportedMobile *models) {
    for (const SupportedMobile *entry = models; entry != nullptr && entry->HWId != 0; ++entry)
        if (entry->HWId == hardwareId)
            return format("%d, %s", hardwareId, entry->Name != nullptr ? entry->Name : "");
    return format("%d, unknown model", hardwareId);
}

std::string formatSoftwareVersion(uint8_t version) {
    return format("%x", version);
}

std::string formatFlashSerial(uint32_t serial) {
    return format("%#0x", serial);
}

std::string recordText(const char *field, std::size_t fieldSize) {
    return std::string(field, ::strnlen(field, fieldSize));
}

std::string formatVoltage(double volts) {
    return format("%.2f V", volts);
}

std::string formatTemperature(double celsius) {
    return format("%.2f \u00b0C", celsius);
}

} // namespace vostrel
