// The calibration record (block 67 of the phone's Eelite storage): ten
// unsigned 16-bit words, low byte first, and its conversion to and from the
// texts of the ten editor fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel {

inline constexpr int PucWasWordCount = 10;
inline constexpr int PucWasByteCount = 20;

using PucWasRecord = std::array<uint8_t, PucWasByteCount>;
using FieldTexts = std::array<std::string, PucWasWordCount>;

// The ten words, one row a word in record order: its name (shown above its
// field), its byte offset in the record, and its field's place in the window,
// row and column from 1. Everything that lists the words loops over this.
struct RecordField {
    const char *name;
    int offset;
    int row;
    int column;
};
inline constexpr std::array<RecordField, PucWasWordCount> RecordFields = {{
    {"SpgY03V", 0, 1, 1},
    {"SpgX0", 2, 1, 2},
    {"SpgY04V", 4, 1, 3},
    {"SpgDelta", 6, 1, 4},
    {"TBatStg", 8, 2, 1},
    {"TBatOff", 10, 2, 2},
    {"TEnvStg", 12, 2, 3},
    {"TEnvOff", 14, 2, 4},
    {"TBtecStg", 16, 3, 1},
    {"TBtecOff", 18, 3, 2},
}};

// A word's offset as four upper-case hexadecimal digits: "0000", "000A".
std::string fieldOffset(int wordIndex);

uint16_t recordWord(const PucWasRecord &record, int index);
void setRecordWord(PucWasRecord &record, int index, uint16_t word);

// A field's text as a number is read: leading white space (blank, \t, \n, \v,
// \f, \r), one optional sign, then decimal digits up to the first non-digit,
// within the first 255 characters. The value is taken modulo 65536, a negative
// one as two's complement. No digits: no number.
std::optional<uint16_t> scanFieldWord(std::string_view text);

// The ten words as decimal texts, "0" to "65535".
FieldTexts recordToFieldTexts(const PucWasRecord &record);

// The record from ten texts. A field without a number repeats the word of the
// field before it; the first field without a number gives 0.
PucWasRecord fieldTextsToRecord(const FieldTexts &texts);

} // namespace vostrel
