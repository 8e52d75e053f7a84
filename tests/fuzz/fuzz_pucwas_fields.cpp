// Fuzz entry for the editor fields' conversion. The input is up to ten
// NUL-separated field texts. Each field must read as the C library reads an
// unsigned decimal number, a field without a number must repeat the word
// before it, and the record shown and read back must come back unchanged.
#include "block/pucwas.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

namespace {

constexpr std::size_t ScanLimit = 255;
constexpr std::size_t LongestModularNumber = 19;

// What the C library makes of the field: no number, or its value modulo 65536
// when it has at most 19 digits (longer numbers only have to give some word).
struct Expected {
    bool hasNumber;
    bool exact;
    uint16_t word;
};

Expected expectedWord(const std::string &text) {
    const std::string scanned = text.substr(0, ScanLimit);
    const char *start = scanned.c_str();
    const std::size_t blanks = std::strspn(start, " \t\n\v\f\r");
    const char *digits = start + blanks;
    if (*digits == '+' || *digits == '-')
        ++digits;
    if (*digits < '0' || *digits > '9')
        return {false, false, 0};
    char *end = nullptr;
    const unsigned long long value = std::strtoull(start, &end, 10);
    const bool exact = static_cast<std::size_t>(end - digits) <= LongestModularNumber;
    return {true, exact, static_cast<uint16_t>(value & 0xFFFFu)};
}

} // namespace

int fuzzPucWasFields(const uint8_t *data, std::size_t size) {
    const vstfuzz::SplitInput input = vstfuzz::splitInput(data, size, vostrel::PucWasWordCount - 1);
    vostrel::FieldTexts texts;
    for (int i = 0; i + 1 < vostrel::PucWasWordCount; ++i)
        texts[i] = input.pieces[i];
    texts[vostrel::PucWasWordCount - 1] = input.rest;

    const vostrel::PucWasRecord record = vostrel::fieldTextsToRecord(texts);
    uint16_t carried = 0;
    for (int i = 0; i < vostrel::PucWasWordCount; ++i) {
        const Expected expected = expectedWord(texts[i]);
        const std::optional<uint16_t> scanned = vostrel::scanFieldWord(texts[i]);
        FUZZ_CHECK(scanned.has_value() == expected.hasNumber);
        if (expected.exact)
            FUZZ_CHECK(*scanned == expected.word);
        if (scanned)
            carried = *scanned;
        FUZZ_CHECK(vostrel::recordWord(record, i) == carried);
    }

    // Shown in the fields and read back, the record is unchanged, and every
    // field shows plain decimal digits.
    const vostrel::FieldTexts shown = vostrel::recordToFieldTexts(record);
    for (const std::string &text : shown) {
        FUZZ_CHECK(!text.empty() && text.size() <= 5);
        FUZZ_CHECK(text.find_first_not_of("0123456789") == std::string::npos);
        FUZZ_CHECK(text == "0" || text[0] != '0');
    }
    FUZZ_CHECK(vostrel::fieldTextsToRecord(shown) == record);
    return 0;
}

VST_FUZZ_ENTRY(fuzzPucWasFields)
