// Conversions between the calibration record and the editor texts.
#include "block/pucwas.h"

#include <cstdio>

namespace vostrel {

namespace {
constexpr std::size_t FieldScanLimit = 255;

// The six characters are compared one by one, so the C locale has no say and a char with a
// negative value does no harm, as it could with std::isspace.
bool isFieldSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
} // namespace

// Word i is bytes 2i and 2i+1, whatever the table says of it.
constexpr bool offsetsFollowTheWords() {
    for (int i = 0; i < PucWasWordCount; ++i)
        if (RecordFields[static_cast<std::size_t>(i)].offset != 2 * i)
            return false;
    return true;
}
// recordWord and setRecordWord compute 2 * index and do not look at the table, so a moved row or a
// mistyped offset must stop the build.
static_assert(offsetsFollowTheWords(), "each field's offset is its word's");

std::string fieldOffset(int wordIndex) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X",
                  RecordFields[static_cast<std::size_t>(wordIndex)].offset);
    return text;
}

uint16_t recordWord(const PucWasRecord &record, int index) {
    // The low byte comes first: bytes C4 0B give 0x0BC4, 3012.
    return static_cast<uint16_t>(record[2 * index] | (record[2 * index + 1] << 8));
}

void setRecordWord(PucWasRecord &record, int index, uint16_t word) {
    record[2 * index] = static_cast<uint8_t>(word & 0xFF);
    record[2 * index + 1] = static_cast<uint8_t>(word >> 8);
}

std::optional<uint16_t> scanFieldWord(std::string_view text) {
    text = text.substr(0, FieldScanLimit);
    std::size_t i = 0;
    while (i < text.size() && isFieldSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A sign must be followed directly by a digit: "-" and "- 5" are no numbers.
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    // Digit by digit modulo 65536, so any length of number gives its low word.
    uint32_t value = 0;
    // 70000 ends as 4464. The mask at each step also keeps the next sum below 655360, far from
    // overflowing 32 bits.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = (value * 10 + static_cast<uint32_t>(text[i] - '0')) & 0xFFFFu;
    // "-1" gives 65535; the mask turns the 0x10000 of "-0" back into 0.
    if (negative)
        value = (0x10000u - value) & 0xFFFFu;
    return static_cast<uint16_t>(value);
}

FieldTexts recordToFieldTexts(const PucWasRecord &record) {
    FieldTexts texts;
    for (int i = 0; i < PucWasWordCount; ++i)
        texts[i] = std::to_string(recordWord(record, i));
    return texts;
}

PucWasRecord fieldTextsToRecord(const FieldTexts &texts) {
    PucWasRecord record{};
    uint16_t carried = 0;
    for (int i = 0; i < PucWasWordCount; ++i) {
        // Texts 5, empty, x, 7 at the start give the words 5, 5, 5, 7.
        if (const auto word = scanFieldWord(texts[i]))
            carried = *word;
        setRecordWord(record, i, carried);
    }
    return record;
}

} // namespace vostrel
