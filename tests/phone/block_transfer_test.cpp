// Read Phone and Write Phone against a fake phone: every failure row with its
// log line, box text and what was (not) touched, and the successful transfers.
#include "block/pucwas.h"
#include "link/zdk_link.h"
#include "tests/phone/phone_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <ostream>

namespace vostrel {
namespace {

using testing::PhoneTest;
using Calls = std::vector<std::string>;

enum class Operation { Read, Write };

struct TransferRow {
    const char *name;
    Operation operation;
    // How the phone answers.
    int32_t queryResult;
    int32_t reportedSize;
    int32_t readResult;
    int32_t eraseResult;
    int32_t writeResult;
    // What must follow.
    Calls calls;
    const char *logLine;  // empty: nothing logged
    const char *message;  // empty: no box
    bool fieldsFromPhone; // the read's block reached the fields
};

void PrintTo(const TransferRow &row, std::ostream *out) {
    *out << row.name;
}

const Calls QueryOnly = {"WGiveEeliteBlockVersionAndSize"};
const Calls QueryRead = {"WGiveEeliteBlockVersionAndSize", "WReadEeliteBlock"};
const Calls QueryErase = {"WGiveEeliteBlockVersionAndSize", "WDeleteEeliteDataBlock"};
const Calls QueryEraseWrite = {"WGiveEeliteBlockVersionAndSize", "WDeleteEeliteDataBlock",
                               "WWriteEeliteBlock"};

class TransferTable : public PhoneTest, public ::testing::WithParamInterface<TransferRow> {};

TEST_P(TransferTable, LogBoxAndWhatIsTouched) {
    const TransferRow &row = GetParam();
    playConnectingPhone();
    phoneBlockVersion = 9;
    // A write follows the read of the phone's block that the window makes at
    // connect (a write without one reads first).
    if (row.operation == Operation::Write) {
        ASSERT_EQ(station.blocks().read(), TransferStep::Done);
        fake.clearCalls();
        EeliteBlockVersion = 1; // as a fresh session has it, for the checks below
    }
    fake.WGiveEeliteBlockVersionAndSize = [&](int32_t handle, int32_t block, int32_t *size,
                                              int32_t *version) {
        EXPECT_EQ(handle, 7);
        EXPECT_EQ(block, 67);
        if (row.queryResult == 0)
            return 0;
        *size = row.reportedSize;
        *version = 9;
        return 1;
    };
    fake.WReadEeliteBlock = [&](int32_t, int32_t block, int32_t *, int32_t *, uint8_t *data) {
        EXPECT_EQ(block, 67);
        // A failing read may still have scribbled over part of the buffer.
        const int bytes = row.readResult != 0 ? 20 : 7;
        std::memcpy(data, phoneBlock.data(), static_cast<std::size_t>(bytes));
        return row.readResult;
    };
    fake.WDeleteEeliteDataBlock = [&](int32_t, int32_t block) {
        EXPECT_EQ(block, 67);
        return row.eraseResult;
    };
    fake.WWriteEeliteBlock = [&](int32_t, int32_t block, int32_t size, int32_t version,
                                 const uint8_t *data) {
        EXPECT_EQ(block, 67);
        writtenSize = size;
        writtenVersion = version;
        writtenBlock.assign(data, data + 20);
        return row.writeResult;
    };
    // The fields and the record before the operation: words 100..109.
    for (int i = 0; i < 10; ++i) {
        ui().field(i)->setText(QString::number(100 + i));
        setRecordWord(PucWas, i, static_cast<uint16_t>(100 + i));
    }
    ui().field(5)->setText("70000"); // kept as typed; its word is 70000 mod 65536
    dialogs->confirmAnswer = true;   // asked about that field, the user writes anyway
    const std::vector<QString> fieldsBefore = fieldTexts();
    const PucWasRecord recordBefore = PucWas;
    const std::string logBefore = logText();

    if (row.operation == Operation::Read)
        form->ReadPhoneBtn();
    else
        form->WritePhoneBtn();

    EXPECT_EQ(calls(), row.calls);
    EXPECT_EQ(dialogs->questions.size(), row.operation == Operation::Read ? 0u : 1u);
    EXPECT_EQ(logText().substr(logBefore.size()), row.logLine);
    const bool failed = *row.message != '\0';
    ASSERT_EQ(dialogs->messages.size(), failed ? 1u : 0u);
    if (failed) {
        const testing::ShownMessage &box = dialogs->messages[0];
        EXPECT_EQ(box.text, row.message);
        // The status line stays up in lime green while the box is open, and
        // the log line is written before the box opens.
        EXPECT_TRUE(box.connectLabelVisible);
        EXPECT_EQ(box.connectLabelText, row.operation == Operation::Read
                                            ? "Reading Eelite Block..."
                                            : "Writing Eelite Block...");
        EXPECT_EQ(box.connectLabelColour, QColor(0, 255, 0));
        EXPECT_EQ(box.lastLogText.substr(logBefore.size()), row.logLine);
    }
    EXPECT_FALSE(ui().ConnectLabel->isVisibleTo(form.get()));
    EXPECT_EQ(ui().ConnectLabel->palette().color(QPalette::WindowText), QColor(0, 255, 0));

    if (row.fieldsFromPhone) {
        const auto block = testing::countingBlock();
        EXPECT_TRUE(std::equal(block.begin(), block.end(), PucWas.begin()));
        EXPECT_EQ(ui().Edit1->text(), "513");
        EXPECT_EQ(ui().Edit6->text(), "3083");
    } else {
        EXPECT_EQ(fieldTexts(), fieldsBefore);
    }
    // A failed read, or a write stopped by its query or size check, leaves the
    // record as it was: it is rebuilt from the fields only after both checks.
    if ((row.operation == Operation::Read && !row.fieldsFromPhone) || row.calls.size() == 1) {
        EXPECT_EQ(PucWas, recordBefore);
    }
    if (row.operation == Operation::Write && row.calls.size() == 3) {
        // The record is rebuilt from the fields; the write passes the size and
        // the version that this operation's query reported.
        EXPECT_EQ(writtenSize.load(), 20);
        EXPECT_EQ(writtenVersion.load(), 9);
        ASSERT_EQ(writtenBlock.size(), 20u);
        PucWasRecord written{};
        std::copy(writtenBlock.begin(), writtenBlock.end(), written.begin());
        EXPECT_EQ(recordWord(written, 0), 100);
        EXPECT_EQ(recordWord(written, 5), 4464);
        EXPECT_EQ(recordWord(written, 9), 109);
        EXPECT_EQ(ui().Edit6->text(), "70000");
    }
    EXPECT_EQ(EeliteBlockVersion, row.queryResult != 0 ? 9 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TransferTable,
    ::testing::Values(
        TransferRow{"ReadSucceeds", Operation::Read, 1, 20, 1, 1, 1, QueryRead, "", "", true},
        TransferRow{"ReadQueryFails", Operation::Read, 0, 20, 1, 1, 1, QueryOnly,
                    "Eelite BlockId=67 version read Error!!!\n",
                    "Error: Unable to read Eelite BlockId=67 info", false},
        TransferRow{"ReadSize21", Operation::Read, 1, 21, 1, 1, 1, QueryOnly,
                    " punBlockSize!=20 !!!\n", "Error: punBlockSize!=20", false},
        TransferRow{"ReadSize0", Operation::Read, 1, 0, 1, 1, 1, QueryOnly,
                    " punBlockSize!=20 !!!\n", "Error: punBlockSize!=20", false},
        TransferRow{"ReadFails", Operation::Read, 1, 20, 0, 1, 1, QueryRead,
                    "Eelite BlockId=67 read Error!!!\n", "Error: Unable to read Eelite BlockId=67",
                    false},
        TransferRow{"WriteSucceeds", Operation::Write, 1, 20, 1, 1, 1, QueryEraseWrite, "", "",
                    false},
        TransferRow{"WriteQueryFails", Operation::Write, 0, 20, 1, 1, 1, QueryOnly,
                    "Eelite BlockId=67 version read Error!!!\n",
                    "Error: Unable to read Eelite BlockId=67 info", false},
        TransferRow{"WriteSize21", Operation::Write, 1, 21, 1, 1, 1, QueryOnly,
                    " punBlockSize!=20 !!!\n", "Error: punBlockSize!=20", false},
        TransferRow{"WriteSize19", Operation::Write, 1, 19, 1, 1, 1, QueryOnly,
                    " punBlockSize!=20 !!!\n", "Error: punBlockSize!=20", false},
        TransferRow{"EraseFails", Operation::Write, 1, 20, 1, 0, 1, QueryErase,
                    "Eelite erase error!!!\n", "Error: Unable to erase Eelite block", false},
        TransferRow{"WriteFails", Operation::Write, 1, 20, 1, 1, 0, QueryEraseWrite,
                    "Eelite block write error!!!\n",
                    "Error: Unable to write Eelite block. The phone's block 67 may now be erased; "
                    "the fields keep the values to write: press Write Phone when the phone is "
                    "back.",
                    false}),
    [](const auto &info) { return std::string(info.param.name); });

class BlockTransfer : public PhoneTest {};

// The version of an earlier read never leaks into a later write: each
// operation asks afresh.
TEST_F(BlockTransfer, WriteUsesTheVersionOfItsOwnQuery) {
    playConnectingPhone();
    phoneBlockVersion = 3;
    form->ReadPhone();
    ASSERT_EQ(EeliteBlockVersion, 3);
    phoneBlockVersion = 12;
    form->WritePhone();
    EXPECT_EQ(writtenVersion.load(), 12);
    phoneBlockVersion = 5;
    form->WritePhone();
    EXPECT_EQ(writtenVersion.load(), 5);
    EXPECT_EQ(fake.count("WGiveEeliteBlockVersionAndSize"), 3);
}

// The buttons reach the transfers once the worker has enabled them.
TEST_F(BlockTransfer, ButtonsRunTheTransfers) {
    playConnectingPhone();
    ui().ReadButton->click();
    ui().WriteButton->click();
    EXPECT_EQ(calls(), Calls{}); // disabled until a phone is identified
    ui().ReadButton->setEnabled(true);
    ui().WriteButton->setEnabled(true);
    ui().ReadButton->click();
    EXPECT_EQ(calls(), QueryRead);
    fake.clearCalls();
    ui().WriteButton->click();
    EXPECT_EQ(calls(), QueryEraseWrite);
}

} // namespace
} // namespace vostrel
