// Calibration that cannot be lost, through the fake library: only whole blocks
// are taken, a write is read back, a write that did not finish keeps its
// values for the phone it was meant for (by the journal's records), and
// blocks are kept as backups.
#include "block/backups.h"
#include "block/block_file.h"
#include "phone/phone_texts.h"
#include "tests/phone/phone_fixture.h"
#include "tests/support/process_events.h"
#include "tests/support/scratch_dir.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <cstring>

namespace vostrel {
namespace {

using testing::PhoneTest;
using Calls = std::vector<std::string>;

class CalibrationSafety : public PhoneTest {
  protected:
    // The fake phone keeps what is written and gives it back on a read.
    void playStoringPhone() {
        playConnectingPhone();
        fake.WReadEeliteBlock = [this](int32_t, int32_t, int32_t *size, int32_t *, uint8_t *data) {
            std::lock_guard<std::mutex> lock(blockMutex);
            const std::size_t bytes = std::min<std::size_t>(phoneBlock.size(), 20);
            std::memcpy(data, phoneBlock.data(), bytes);
            *size = static_cast<int32_t>(readBytes.value_or(bytes));
            return 1;
        };
        fake.WWriteEeliteBlock = [this](int32_t, int32_t, int32_t, int32_t, const uint8_t *data) {
            std::lock_guard<std::mutex> lock(blockMutex);
            phoneBlock.assign(data, data + 20);
            if (corrupting)
                phoneBlock[3] ^= 0x01;
            ++writes;
            return 1;
        };
    }
    void typeFields(const std::vector<QString> &texts) {
        for (int i = 0; i < 10; ++i)
            ui().field(i)->setText(texts[static_cast<std::size_t>(i)]);
    }
    std::vector<QString> messages() const {
        std::vector<QString> texts;
        for (const auto &m : dialogs->messages)
            texts.push_back(m.text);
        return texts;
    }

    std::mutex blockMutex;
    std::optional<std::size_t> readBytes; // the size a read gives back, when not the block's
    bool corrupting = false;
    std::atomic<int> writes{0};
};

// A read that gives back fewer than 20 bytes is a failed read: the fields and
// the record stay, and a later write (asked first, as no copy of the phone's
// block exists, and answered Yes) writes the fields, not a mix.
TEST_F(CalibrationSafety, AShortReadChangesNothingAndIsNotWrittenBack) {
    playStoringPhone();
    session.VerifyWrite = true;
    for (const std::size_t bytes : {0u, 4u, 19u}) {
        SCOPED_TRACE(bytes);
        const std::vector<QString> typed{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
        typeFields(typed);
        form->Form2PucWas();
        const PucWasRecord before = PucWas;
        dialogs->messages.clear();
        readBytes = bytes;
        form->ReadPhone();
        EXPECT_EQ(messages(), std::vector<QString>{"Error: Unable to read Eelite BlockId=67"});
        EXPECT_EQ(fieldTexts(), typed);
        EXPECT_EQ(PucWas, before);
        readBytes.reset();
        dialogs->confirmAnswer = true;
        dialogs->questions.clear();
        form->WritePhoneBtn();
        ASSERT_EQ(dialogs->questions.size(), 1u);
        EXPECT_NE(dialogs->questions[0].indexOf("no copy of the phone's block"), -1);
        std::lock_guard<std::mutex> lock(blockMutex);
        EXPECT_EQ(std::vector<uint8_t>(phoneBlock.begin(), phoneBlock.end()),
                  std::vector<uint8_t>(before.begin(), before.end()));
    }
}

// A verified write shows the fields as the phone now holds them and says so
// for a moment; a phone that stores other values gives the verify box and
// leaves the write pending.
TEST_F(CalibrationSafety, AWriteIsReadBackAndCompared) {
    playStoringPhone();
    session.VerifyWrite = true;
    typeFields({"5l2", "-5", "", "70000", "7", "8", "9", "10", "11", "12"});
    form->WritePhone();
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(fieldTexts(), (std::vector<QString>{"5", "65531", "65531", "4464", "7", "8", "9",
                                                  "10", "11", "12"}));
    EXPECT_EQ(ui().ConnectLabel->text(), "Eelite Block written");
    EXPECT_TRUE(ui().ConnectLabel->isVisibleTo(form.get()));
    EXPECT_EQ(ui().ConnectLabel->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_TRUE(
        vsttest::processEventsUntil([&] { return !ui().ConnectLabel->isVisibleTo(form.get()); }));
    EXPECT_EQ(form->lastingMark(), "");
    // The phone's own block is read first, to be recorded before the erase.
    EXPECT_EQ(calls(), (Calls{"WGiveEeliteBlockVersionAndSize", "WReadEeliteBlock",
                              "WGiveEeliteBlockVersionAndSize", "WDeleteEeliteDataBlock",
                              "WWriteEeliteBlock", "WReadEeliteBlock"}));

    corrupting = true;
    typeFields({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    form->WritePhone();
    EXPECT_EQ(messages(), std::vector<QString>{"Error: Eelite block verify failed: the phone "
                                               "holds other values than those written"});
    EXPECT_NE(logText().find("Eelite block verify error!!!\n"), std::string::npos);
    const RecordsAnswer newest = station.journal().all(1);
    ASSERT_EQ(newest.records.size(), 1u);
    EXPECT_EQ(newest.records[0].kind, RecordKind::WriteFailed);
    EXPECT_EQ(newest.records[0].failedStep, WriteStep::Compare);
    EXPECT_EQ(recordWord(newest.records[0].block, 1), 2) << "the values meant for the phone";
    EXPECT_NE(form->lastingMark().indexOf("may be erased"), -1);
    EXPECT_EQ(fieldTexts()[1], "2") << "the fields keep the values";
}

// A write that did not finish keeps its values for its phone, by the
// journal: the next connection of that phone keeps them in the fields, says
// so and marks the phone's block as maybe erased until a write is verified;
// another phone shows its own block, gets nothing written and no mark.
TEST_F(CalibrationSafety, APendingWriteBelongsToItsPhone) {
    playStoringPhone();
    session.VerifyWrite = true;
    uint32_t serial = 0x12AB;
    fake.WGetFlashSerialNumber = [&](int32_t, uint32_t *out, uint32_t *second) {
        *out = serial;
        *second = 0;
        return 1;
    };
    connectThroughTick();
    const std::vector<QString> typed{"101", "102", "103", "104", "105",
                                     "106", "107", "108", "109", "110"};
    typeFields(typed);
    fake.WWriteEeliteBlock = [](int32_t, int32_t, int32_t, int32_t, const uint8_t *) { return 0; };
    form->WritePhone();
    ASSERT_TRUE(station.journal().pendingWrite(0x12AB).record);
    EXPECT_NE(form->lastingMark().indexOf("may be erased"), -1);
    const auto dropLink = [&] {
        fake.WPingMobile = [](int32_t) { return 0; };
        form->PollTimerTick();
        form->StopInitThread(true);
        InitThreadActive.store(0);
        fake.WPingMobile = [](int32_t) { return 1; };
    };

    // Another phone on the same port.
    dropLink();
    dialogs->messages.clear();
    serial = 0x77;
    const int writesBefore = writes.load();
    connectThroughTick();
    EXPECT_EQ(ui().Edit1->text(), "513") << "the other phone's own block";
    EXPECT_EQ(writes.load(), writesBefore) << "nothing was written to the other phone";
    EXPECT_TRUE(dialogs->messages.empty()) << "nothing is pending for this phone";
    EXPECT_EQ(form->lastingMark(), "");
    EXPECT_TRUE(station.journal().pendingWrite(0x12AB).record);

    // The first phone back: its pending values are offered again.
    dropLink();
    dialogs->messages.clear();
    serial = 0x12AB;
    connectThroughTick();
    EXPECT_EQ(fieldTexts(), typed);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_NE(dialogs->messages[0].text.indexOf("did not finish"), -1);
    EXPECT_NE(form->lastingMark().indexOf("may be erased"), -1);
    playStoringPhone();
    fake.WGetFlashSerialNumber = [&](int32_t, uint32_t *out, uint32_t *) {
        *out = serial;
        return 1;
    };
    form->WritePhone();
    EXPECT_FALSE(station.journal().pendingWrite(0x12AB).record) << "a verified write ends it";
    EXPECT_EQ(form->lastingMark(), "");
}

// A phone whose block reads as erased (every word 65535) is told so at
// connect, with the newest block of it known to the journal offered for the
// fields: No leaves the fields as read, Yes puts that block in them, and
// neither writes anything. Without such a block, or without a serial to look
// one up by, a box says why nothing is offered.
TEST_F(CalibrationSafety, AnErasedPhoneIsOfferedItsNewestKnownBlock) {
    playStoringPhone();
    bool givesSerial = true;
    fake.WGetFlashSerialNumber = [&](int32_t, uint32_t *out, uint32_t *second) {
        *out = 0x12AB;
        *second = 0;
        return givesSerial ? 1 : 0;
    };
    const std::vector<uint8_t> erased(20, 0xFF);
    const std::array<uint8_t, 20> counting = testing::countingBlock();
    const std::vector<uint8_t> known(counting.begin(), counting.end());
    struct Step {
        const char *name;
        const std::vector<uint8_t> *phoneHolds;
        bool serial;
        bool answer;
        const char *says; // in the one box or question; empty: none
        bool asked;       // a question rather than a box
        const char *firstField;
    };
    const Step steps[] = {
        {"erased, nothing known yet", &erased, true, false,
         "The calibration journal holds no earlier block of this phone.", false, "65535"},
        {"its own block, read and recorded", &known, true, false, "", false, "513"},
        {"erased, the known block declined", &erased, true, false,
         "The newest block of this phone in the history: read of", true, "65535"},
        {"erased, the known block put in the fields", &erased, true, true,
         "513 1027 1541 2055 2569 3083 3597 4111 4625 5139", true, "513"},
        {"erased, no serial", &erased, false, true, "The phone gives no serial number", false,
         "65535"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        {
            std::lock_guard<std::mutex> lock(blockMutex);
            phoneBlock = *step.phoneHolds;
        }
        givesSerial = step.serial;
        dialogs->messages.clear();
        dialogs->questions.clear();
        dialogs->confirmAnswer = step.answer;
        const int writesBefore = writes.load();
        connectThroughTick();
        const std::vector<QString> boxes = messages();
        const std::vector<QString> &told = step.asked ? dialogs->questions : boxes;
        if (*step.says == '\0') {
            EXPECT_TRUE(boxes.empty() && dialogs->questions.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].indexOf(QString::fromLatin1(step.says)), -1) << told[0].toStdString();
            EXPECT_NE(told[0].indexOf("every word is 65535"), -1);
            EXPECT_TRUE((step.asked ? boxes : dialogs->questions).empty());
        }
        EXPECT_EQ(ui().Edit1->text(), step.firstField);
        EXPECT_EQ(writes.load(), writesBefore) << "nothing is written by the offer";
        fake.WPingMobile = [](int32_t) { return 0; };
        form->PollTimerTick();
        form->StopInitThread(true);
        InitThreadActive.store(0);
        fake.WPingMobile = [](int32_t) { return 1; };
    }
}

// One backup a distinct block a phone, a write's block before its erase, a
// folder a phone; a backup that cannot be saved is told once and the
// operation goes on.
TEST_F(CalibrationSafety, BlocksAreKeptAsBackups) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    station.keepBlocksIn(
        std::make_unique<BlockBackups>(QString::fromStdString(dir.file("backups"))));
    playStoringPhone();
    uint32_t serial = 0x12AB;
    fake.WGetFlashSerialNumber = [&](int32_t, uint32_t *out, uint32_t *) {
        *out = serial;
        return 1;
    };
    connectThroughTick();
    const QDir phoneA(QString::fromStdString(dir.file("backups/0x12ab")));
    EXPECT_EQ(phoneA.entryList(QDir::Files).size(), 1);
    form->ReadPhone();
    form->ReadPhone();
    EXPECT_EQ(phoneA.entryList(QDir::Files).size(), 1) << "identical reads add none";
    EXPECT_NE(logText().find("Backup: " + dir.file("backups/0x12ab/")), std::string::npos);

    // The status bar's line: the action's outcome, then the backup kept on
    // the way.
    QString told;
    QObject::connect(form.get(), &TFormMain::resultTold,
                     [&told](const QString &result) { told = result; });
    typeFields({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    form->WritePhone();
    const QStringList written = phoneA.entryList({QStringLiteral("*-write.blk")}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    ASSERT_FALSE(session.VerifyWrite) << "this phone's writes are not read back";
    EXPECT_EQ(told, "Eelite Block written (not read back: VerifyWrite is off); Backup: " +
                        phoneA.filePath(written.front()));
    form->ReadPhone();
    EXPECT_EQ(told, "Eelite Block read") << "the next action's own";
    const auto kept = readBlockFile(phoneA.filePath(written.front()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(recordWord(*kept, 9), 10);

    // Another phone on the port: a folder of its own.
    fake.WPingMobile = [](int32_t) { return 0; };
    form->PollTimerTick();
    form->StopInitThread(true);
    InitThreadActive.store(0);
    fake.WPingMobile = [](int32_t) { return 1; };
    serial = 0x99;
    connectThroughTick();
    EXPECT_EQ(QDir(QString::fromStdString(dir.file("backups/0x99"))).entryList(QDir::Files).size(),
              1);

    // Where nothing can be saved: one box a run, the reads go on.
    station.keepBlocksIn(std::make_unique<BlockBackups>(QStringLiteral("/proc/vst-no-backups")));
    dialogs->messages.clear();
    {
        std::lock_guard<std::mutex> lock(blockMutex);
        phoneBlock[0] = 0x42; // another block, which a backup would keep
    }
    form->ReadPhone();
    {
        std::lock_guard<std::mutex> lock(blockMutex);
        phoneBlock[0] = 0x43;
    }
    form->ReadPhone();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_TRUE(dialogs->messages[0].text.startsWith("Error: A backup of block 67 could not be "
                                                     "saved"));
    EXPECT_EQ(ui().Edit1->text(), QString::number(0x43)) << "the read still reached the fields";
    EXPECT_NE(logText().find("Backup failed: "), std::string::npos);
}

} // namespace
} // namespace vostrel
