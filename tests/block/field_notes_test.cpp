// What a field's text will give, said before it is written: which texts are
// marked, the note for each kind, and words that always agree with the
// conversion that builds the record.
#include "block/field_notes.h"

#include <gtest/gtest.h>

#include <string>

namespace vostrel {
namespace {

// One text for the second field, with the mark and the note it must get.
struct NoteCase {
    const char *name;
    // A std::string because one row is built at run time from 254 blanks.
    std::string text;
    bool marked;
    const char *note; // with 99 in the field before
};

// Whole numbers from -32768 to 65535 are left unmarked; outside that range the word wraps modulo
// 65536, so 70000 gives 4464 and -32769 gives 32767. In the last row the text has 256 characters
// and only 255 are read, so the 2 is lost and 1 is stored.
const NoteCase noteCases[] = {
    {"a word", "1234", false, ""},
    {"the largest word", "65535", false, ""},
    {"the most negative short", "-32768", false, ""},
    {"minus one", "-1", false, ""},
    {"a plus sign", "+12", false, ""},
    {"blanks around", " \t7 ", false, ""},
    {"leading zeros", "000000000042", false, ""},
    {"over the largest word", "70000", true, "70000 is stored as 4464"},
    {"one over", "65536", true, "65536 is stored as 0"},
    {"below the most negative", "-32769", true, "-32769 is stored as 32767"},
    {"letters", "abc", true, "no number: keeps the word of the field before, 99"},
    {"empty", "", true, "no number: keeps the word of the field before, 99"},
    {"blanks only", "   ", true, "no number: keeps the word of the field before, 99"},
    {"a sign alone", "-", true, "no number: keeps the word of the field before, 99"},
    {"letters after", " 99xyz", true, "only the number at the start counts: stored as 99"},
    {"a letter inside", "5l2", true, "only the number at the start counts: stored as 5"},
    {"two numbers", "1 2", true, "only the number at the start counts: stored as 1"},
    {"hex", "0x10", true, "only the number at the start counts: stored as 0"},
    {"too large with letters", "70000kg", true,
     "only the number at the start counts: 70000 is stored as 4464"},
    {"beyond what is read", std::string(254, ' ') + "12", true,
     "only the number at the start counts: stored as 1"},
};

TEST(FieldNotes, MarkWhatIsNotPlainlyAWordAndSayWhatItGives) {
    for (const NoteCase &c : noteCases) {
        SCOPED_TRACE(c.name);
        // The 99 in front gives a text without a number something to carry over. It is plain
        // itself, so its own note must stay empty whatever follows it.
        FieldTexts texts{"99", c.text, "1", "2", "3", "4", "5", "6", "7", "8"};
        const auto notes = fieldNotes(texts);
        // The single-text check and the notes for the whole record must agree on what is marked.
        EXPECT_EQ(isPlainFieldNumber(c.text), !c.marked);
        EXPECT_EQ(notes[1].marked, c.marked);
        EXPECT_EQ(notes[1].note, c.note);
        EXPECT_FALSE(notes[0].marked);
        EXPECT_EQ(notes[0].note, "");
        // The word named is the word the record gets.
        EXPECT_EQ(notes[1].word, recordWord(fieldTextsToRecord(texts), 1));
    }
}

// There is no field before the first, so "abc" gives 0, and the empty second field repeats that 0.
// The 5 in the third field then passes through two empty ones to "x", the sixth.
TEST(FieldNotes, TheFirstFieldWithoutANumberGivesZero) {
    const auto notes = fieldNotes({"abc", "", "5", "", "", "x", "7", "8", "9", "10"});
    EXPECT_EQ(notes[0].note, "no number: stored as 0");
    EXPECT_EQ(notes[0].word, 0);
    EXPECT_EQ(notes[1].note, "no number: keeps the word of the field before, 0");
    EXPECT_EQ(notes[3].note, "no number: keeps the word of the field before, 5");
    EXPECT_EQ(notes[4].note, "no number: keeps the word of the field before, 5")
        << "a carried word carries on";
    EXPECT_EQ(notes[5].word, 5);
}

// The offset is twice the field's index, in four hexadecimal digits: field 5 is at byte 10,
// "000A", and field 9 at byte 18, "0012".
TEST(FieldNotes, NamesAndOffsetsInWordOrder) {
    EXPECT_STREQ(RecordFields[0].name, "SpgY03V");
    EXPECT_STREQ(RecordFields[9].name, "TBtecOff");
    EXPECT_EQ(fieldOffset(0), "0000");
    EXPECT_EQ(fieldOffset(5), "000A");
    EXPECT_EQ(fieldOffset(9), "0012");
}

} // namespace
} // namespace vostrel
