// ReadIniSetting: one key of one section of an INI-style file, converted by a
// short type code into caller-provided storage. Missing values fall back to the
// default text, which goes through the same conversion.
#pragma once

#include <cstdint>
#include <string>

namespace vostrel {

// Type codes (letters compared upper-cased):
//   "BI"/"BL"  boolean as a 4-byte integer, 1 or 0      "B", "BC", "Bx"  one-byte boolean
//   "F"        8-byte double                           "S<n>"  text of at most n-1 characters
//   "I"/"L"    4-byte signed integer                    other  low byte of the integer
// destination must hold what the code asks for. A text code without a capacity
// of at least 1 stores nothing.
void ReadIniSetting(const char *fileName, const char *section, const char *key,
                    const char *defaultText, void *destination, const char *typeCode);

// The lookup alone: the value found, or nothing for a missing file, section,
// key or an empty value.
bool findIniValue(const char *fileName, const std::string &section, const std::string &key,
                  std::string &value);

// The conversion alone, as ReadIniSetting applies it to the chosen text.
void convertIniText(const std::string &text, void *destination, const char *typeCode);

// The integer reading: decimal, then hexadecimal when that gives 0; clamped to
// the 32-bit signed range.
int32_t readIniInteger(const std::string &text);

} // namespace vostrel
