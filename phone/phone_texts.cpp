// printf-style formatting into bounded texts.
#include "phone/phone_texts.h"

#include <charconv>
#include <cmath>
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

std::optional<std::string> modelName(int32_t hardwareId, const SupportedMobile *models) {
    for (const SupportedMobile *entry = models; entry != nullptr && entry->HWId != 0; ++entry)
        if (entry->HWId == hardwareId)
            return std::string(entry->Name != nullptr ? entry->Name : "");
    return std::nullopt;
}

std::string describeHardware(int32_t hardwareId, const SupportedMobile *models) {
    const std::optional<std::string> name = modelName(hardwareId, models);
    return name ? format("%d, %s", hardwareId, name->c_str())
                : format("%d, unknown model", hardwareId);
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

// Two decimals as "%.2f" gives them in the C locale, without the C library's
// locale: Qt sets that from the environment, and a comma locale would show
// "3,91 V".
std::string formatReading(double value, ReadingUnit unit) {
    if (!std::isfinite(value) || std::fabs(value) >= 2 * ReadingLimit)
        return NoValueText;
    char digits[32];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
    std::string text(digits, result.ptr);
    // Decided on the rounded text: "99999.99" fits, "100000.00" does not.
    const std::size_t widest = std::char_traits<char>::length("99999.99");
    if (text.size() - (text.front() == '-' ? 1 : 0) > widest)
        return NoValueText;
    return text + unitText(unit);
}

std::string formatVoltage(double volts) {
    return formatReading(volts, ReadingUnit::Volt);
}

std::string formatTemperature(double celsius) {
    return formatReading(celsius, ReadingUnit::Celsius);
}

} // namespace vostrel
