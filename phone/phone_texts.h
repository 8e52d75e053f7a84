// The texts the window shows for a phone: identity and sensor readings.
#pragma once

#include "link/zdk_api.h"
#include "phone/readings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vostrel {

// "%d, %s" with the model's name, or "%d, unknown model" for an id that the
// list lacks. The list ends at the first entry with HWId 0.
std::string describeHardware(int32_t hardwareId, const SupportedMobile *models);
// The model's name for the id, or nothing when the list lacks it.
std::optional<std::string> modelName(int32_t hardwareId, const SupportedMobile *models);
std::string formatSoftwareVersion(uint8_t version); // "%x"
std::string formatFlashSerial(uint32_t serial);     // "%#0x"
// A text field of a record: up to its terminator, never past the field.
std::string recordText(const char *field, std::size_t fieldSize);

// "%.2lf V" and "%.2lf °C" (UTF-8) as the unit says, always with a decimal
// point whatever the locale. A reading that is not a number, or beyond what
// fits its column (more than 99999.99 either way), is no reading: "--".
std::string formatReading(double value, ReadingUnit unit);
std::string formatVoltage(double volts);
std::string formatTemperature(double celsius);

// What a text shows when there is nothing true to show.
inline constexpr const char *NoValueText = "--";
// The largest reading shown, either way.
inline constexpr double ReadingLimit = 99999.99;

// Texts are kept to 256 characters, as in the library's buffers.
inline constexpr std::size_t PhoneTextLimit = 256;

} // namespace vostrel
