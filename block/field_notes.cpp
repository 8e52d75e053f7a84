// Notes on the editor texts that do not say plainly what they give.
#include "block/field_notes.h"

namespace vostrel {

namespace {
constexpr std::size_t FieldScanLimit = 255; // as the conversion reads

// Spelled out rather than taken from the C library, so the locale plays no part and a negative
// char is harmless.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The sign and digits the conversion reads, and whether anything but blanks
// follows them.
struct Scanned {
    // Sign included. With no digits it is empty or a lone sign.
    std::string number;
    bool trailing = false;
};

Scanned scanNumber(std::string_view text) {
    Scanned scanned;
    const std::string_view read = text.substr(0, FieldScanLimit);
    std::size_t i = 0;
    while (i < read.size() && isBlank(read[i]))
        ++i;
    const std::size_t start = i;
    if (i < read.size() && (read[i] == '+' || read[i] == '-'))
        ++i;
    while (i < read.size() && isDigit(read[i]))
        ++i;
    scanned.number = std::string(read.substr(start, i - start));
    // Runs over the whole text, not just the part read: with 300 digits the number is the first
    // 255, and the rest count as trailing.
    for (std::size_t j = i; j < text.size(); ++j)
        if (!isBlank(text[j]))
            scanned.trailing = true;
    return scanned;
}
} // namespace

bool isPlainFieldNumber(std::string_view text) {
    if (text.size() > FieldScanLimit)
        return false;
    const Scanned scanned = scanNumber(text);
    if (scanned.trailing)
        return false;
    std::string_view digits = scanned.number;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return false;
    // Leading zeros do not count towards the length, so "0000042" is plain; the last digit stays,
    // so "000" is still 0.
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    // Five digits are enough for 65535, and the limit keeps stol below from throwing on a huge
    // number.
    if (digits.size() > 5)
        return false;
    const long value = std::stol(std::string(digits));
    // The sign was stripped, so each side has its own limit: "-32768" and "65535" are plain,
    // "-32769" and "65536" are not.
    return negative ? value <= 32768 : value <= 65535;
}

std::array<FieldNote, PucWasWordCount> fieldNotes(const FieldTexts &texts) {
    std::array<FieldNote, PucWasWordCount> notes;
    uint16_t carried = 0;
    for (int i = 0; i < PucWasWordCount; ++i) {
        FieldNote &note = notes[i];
        const std::optional<uint16_t> word = scanFieldWord(texts[i]);
        // A field without a number takes the word before it, and that passes along a run of such
        // fields: "99", "", "" gives 99 three times. The first field has none before it and gets
        // 0.
        note.word = word ? *word : carried;
        note.marked = !isPlainFieldNumber(texts[i]);
        if (note.marked) {
            const std::string stored = std::to_string(note.word);
            if (!word) {
                note.note = i == 0 ? "no number: stored as 0"
                                   : "no number: keeps the word of the field before, " + stored;
            } else {
                const Scanned scanned = scanNumber(texts[i]);
                const std::string prefix =
                    scanned.trailing ? "only the number at the start counts: " : "";
                // The number is tested again without its trailing text. "12abc" is in range and
                // just says "stored as 12" after the prefix; "70000x" also names the number, as
                // its stored word differs: 70000 - 65536 = 4464.
                note.note = isPlainFieldNumber(scanned.number)
                                ? prefix + "stored as " + stored
                                : prefix + scanned.number + " is stored as " + stored;
            }
        }
        // Set for marked and plain fields alike, so the next field sees the word directly before
        // it.
        carried = note.word;
    }
    return notes;
}

} // namespace vostrel
