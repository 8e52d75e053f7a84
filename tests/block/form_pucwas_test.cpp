// The record shown in and rebuilt from the window's ten fields.
#include "block/pucwas.h"
#include "tests/support/fake_zdk.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace vostrel {
namespace {

using vostrel::testing::controlsOf;

// Works on the window and the session's record directly, without any file or dialog.
class FormFieldsTest : public ::testing::Test {
  protected:
    FormFieldsTest() {
        session_.SensorsUpdateDelay = 0;
        form_ = std::make_unique<TFormMain>(station_);
    }
    void setFields(const QStringList &texts) {
        for (int i = 0; i < 10; ++i)
            ui().field(i)->setText(texts.value(i));
    }
    QStringList fields() const {
        QStringList texts;
        for (int i = 0; i < 10; ++i)
            texts << ui().field(i)->text();
        return texts;
    }

    Station station_;

    PhoneSession &session_ = station_.session();
    // A reference to the session's own record, so tests see at once what Form2PucWas writes and
    // can set what PucWas2Form shows.
    PucWasRecord &PucWas = session_.PucWas;
    testing::FakeZdk fake_{session_.Zdk};
    std::unique_ptr<TFormMain> form_;
    // The window's controls, found as a user finds them.
    testing::FormControls ui() const { return controlsOf(*form_); }
};

// Words are read low byte first: 0x2C and 0x01 at offsets 4 and 5 give 44 + 256 = 300.
TEST_F(FormFieldsTest, RecordShowsInTheFieldsInWordOrder) {
    PucWas.fill(0);
    PucWas[1] = 0x01; // word 0: 256
    PucWas[4] = 0x2C; // word 2: 300
    PucWas[5] = 0x01;
    PucWas[18] = 0xFF; // word 9: 65535
    PucWas[19] = 0xFF;
    // Fields left untouched would still show "x", so the zeros below must come from the record.
    setFields({"x", "x", "x", "x", "x", "x", "x", "x", "x", "x"});
    form_->PucWas2Form();
    EXPECT_EQ(fields(), (QStringList{"256", "0", "300", "0", "0", "0", "0", "0", "0", "65535"}));
    EXPECT_EQ(ui().field(0), ui().Edit1);
    EXPECT_EQ(ui().field(9), ui().Edit10);
}

// The empty third text repeats 300, "abc" repeats the 12 before it, and the last empty text
// repeats the 0 that "0x10" gave.
TEST_F(FormFieldsTest, RebuildingTheRecordLeavesTheTypedTexts) {
    const QStringList typed{"70000", "300", "", "-1", " 12abc", "abc", "007", "+5", "0x10", ""};
    setFields(typed);
    form_->Form2PucWas();
    const uint16_t words[] = {4464, 300, 300, 65535, 12, 12, 7, 5, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(recordWord(PucWas, i), words[i]) << i;
    EXPECT_EQ(fields(), typed);
}

// After 255 blanks the digit is character 256 and is not read, so the second field has no number
// and repeats 9. After 254 blanks it is the last character that counts.
TEST_F(FormFieldsTest, OnlyTheFirst255CharactersOfAFieldCount) {
    setFields({"9", QString(255, ' ') + "5", QString(254, ' ') + "5", QString(300, '1'), "", "", "",
               "", "", ""});
    form_->Form2PucWas();
    EXPECT_EQ(recordWord(PucWas, 0), 9);
    EXPECT_EQ(recordWord(PucWas, 1), 9);
    EXPECT_EQ(recordWord(PucWas, 2), 5);
    // 255 ones modulo 65536, digit by digit.
    uint32_t ones = 0;
    // Taking the remainder at every digit gives the same result as taking it once at the end, and
    // keeps the sum far below the limit of 32 bits.
    for (int i = 0; i < 255; ++i)
        ones = (ones * 10 + 1) % 65536;
    EXPECT_EQ(recordWord(PucWas, 3), ones);
    // Six empty fields in a row hand the fourth field's word on to the last.
    EXPECT_EQ(recordWord(PucWas, 9), ones);
}

TEST_F(FormFieldsTest, ShowingThenRebuildingGivesTheSameBytes) {
    // The values fall by 29 and wrap below zero, so all 20 bytes differ; the first word is 243 +
    // 256 * 214 = 55027.
    for (int i = 0; i < 20; ++i)
        PucWas[i] = static_cast<uint8_t>(0xF3 - 29 * i);
    const PucWasRecord before = PucWas;
    form_->PucWas2Form();
    // Cleared so that the bytes compared below can only have come from the fields.
    PucWas.fill(0);
    form_->Form2PucWas();
    EXPECT_EQ(PucWas, before);
}

} // namespace
} // namespace vostrel
