// What each editor field's text will give when the record is built from the
// fields, so that a text that is not plainly a word can be marked while it is
// typed and named before it reaches a phone. The conversion itself stays as
// pucwas.h defines it.
#pragma once

#include "block/pucwas.h"

#include <array>
#include <string>
#include <string_view>

namespace vostrel {

// A whole number from -32768 to 65535, with nothing but blanks around it.
bool isPlainFieldNumber(std::string_view text);

struct FieldNote {
    bool marked = false; // the text is not a plain number
    uint16_t word = 0;   // what the field gives
    std::string note;    // for a marked field: what it becomes, and why
};

// Each field's word and, for a marked field, e.g. "70000 is stored as 4464" or
// "no number: keeps the word of the field before, 99".
std::array<FieldNote, PucWasWordCount> fieldNotes(const FieldTexts &texts);

} // namespace vostrel
