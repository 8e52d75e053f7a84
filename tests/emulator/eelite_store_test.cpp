// The Eelite store: text form, creation with defaults, refusal of malformed
// files, atomic saves and what survives a reopen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "emulator/eelite_store.h"
#include "tests/support/scratch_dir.h"

namespace {

using emu::EeliteBlock;
using emu::EeliteStore;

// Tests the block store at three levels: its text form through formatStore and parseStore, its
// life on disk through open, write and erase, and the atomic save by itself. The file tests use
// store.txt in a scratch folder and look at the disk directly, reading the file back and listing
// the folder, so a forgotten temporary file shows up. Opening reports whether the store was
// created, loaded, refused or kept in memory only, and the tests check that outcome before they
// rely on the contents.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> filesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order; sorting lets the tests compare whole listings.
    std::sort(names.begin(), names.end());
    return names;
}

class StoreFile : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    vsttest::ScratchDir dir;
    // Members are initialised in the order they are declared, so dir must stay above path.
    std::string path = dir.file("store.txt");
};

TEST(StoreText, DefaultCalibrationIsTwentyNonZeroBytesAndRoundTrips) {
    const emu::EeliteBlocks blocks = emu::defaultBlocks();
    ASSERT_EQ(blocks.count(emu::CalibrationBlockId), 1u);
    const EeliteBlock &block = blocks.at(emu::CalibrationBlockId);
    ASSERT_EQ(block.data.size(), emu::CalibrationBlockSize);
    // The OR is zero only when both bytes are, so a word may contain one zero byte but not two.
    // Word 3, for example, covers bytes 6 and 7.
    for (int word = 0; word < 10; ++word)
        EXPECT_NE(block.data[2 * word] | block.data[2 * word + 1], 0) << "word " << word;

    emu::EeliteBlocks several = blocks;
    // Takes the round trip to its edges: the highest version accepted, an odd number of bytes, and
    // the values 0x00 and 0xff.
    several[3] = EeliteBlock{65535, {0x00, 0xff, 0x7e}};
    const auto parsed = emu::parseStore(emu::formatStore(several));
    ASSERT_TRUE(parsed.blocks) << parsed.error;
    EXPECT_EQ(*parsed.blocks, several);
}

TEST(StoreText, AcceptsCommentsBlankLinesAndCrLf) {
    const auto parsed = emu::parseStore("zdk-phone-emulator eelite store 1\r\n"
                                        "# calibration\r\n"
                                        "\r\n"
                                        "  block 67   version 2 data 0A0b\r\n");
    ASSERT_TRUE(parsed.blocks) << parsed.error;
    ASSERT_EQ(parsed.blocks->count(67), 1u);
    // Upper and lower case digits may be mixed: 0A0b is read as the two bytes 0x0a and 0x0b.
    EXPECT_EQ(parsed.blocks->at(67), (EeliteBlock{2, {0x0a, 0x0b}}));
}

TEST(StoreText, MalformedTextsAreRefusedWithTheLine) {
    const std::string header = "zdk-phone-emulator eelite store 1\n";
    struct Row {
        const char *name;
        // A std::string rather than a C string, so that the last row keeps what follows its zero
        // byte.
        std::string text;
        const char *mentions;
    };
    // Two rows depend on exact lengths. In "too long", 2 * 129 digits make 129 bytes, one above
    // the limit. In "zero byte", the length 27 is given because the literal would otherwise end
    // early: 25 characters, the zero byte and the newline.
    const std::vector<Row> rows = {
        {"empty", "", "line 1"},
        {"other file", "hello\n", "line 1"},
        {"future format", "zdk-phone-emulator eelite store 2\n", "line 1"},
        {"odd hex", header + "block 67 version 1 data abc\n", "line 2"},
        {"bad hex digit", header + "block 67 version 1 data zz\n", "hexadecimal"},
        {"no data", header + "block 67 version 1 data\n", "line 2"},
        {"missing words", header + "block 67\n", "line 2"},
        {"extra word", header + "block 67 version 1 data 00 more\n", "line 2"},
        {"negative id", header + "block -1 version 1 data 00\n", "block id"},
        {"id too large", header + "block 65536 version 1 data 00\n", "block id"},
        {"version too large", header + "block 1 version 65536 data 00\n", "version"},
        {"duplicate", header + "block 1 version 1 data 00\nblock 1 version 1 data 01\n", "line 3"},
        {"too long", header + "block 1 version 1 data " + std::string(2 * 129, 'a') + "\n",
         "1 to 128"},
        {"zero byte", header + std::string("block 1 version 1 data 00\0\n", 27), "zero byte"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = emu::parseStore(row.text);
        EXPECT_FALSE(parsed.blocks);
        EXPECT_NE(parsed.error.find(row.mentions), std::string::npos) << parsed.error;
    }
}

TEST_F(StoreFile, MissingFileIsCreatedWithDefaults) {
    EeliteStore store;
    const auto result = store.open(path);
    ASSERT_EQ(result.outcome, EeliteStore::OpenOutcome::Created) << result.error;
    EXPECT_EQ(store.blocks(), emu::defaultBlocks());
    // The defaults must reach the disk during open itself, not at the first write.
    const auto onDisk = emu::parseStore(readFile(path));
    ASSERT_TRUE(onDisk.blocks) << onDisk.error;
    EXPECT_EQ(*onDisk.blocks, emu::defaultBlocks());
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"store.txt"});
}

// A save cut short by a kill leaves its temporary file; the next start
// removes those, and nothing else.
TEST_F(StoreFile, OpeningRemovesTheTemporariesOfCutShortSaves) {
    // Only the two names with six characters after "store.txt.tmp." may go. A longer ending is no
    // temporary of this store, and other.txt.tmp.a1B2c3 belongs to a different one.
    for (const char *name : {"store.txt.tmp.a1B2c3", "store.txt.tmp.zzzzzz",
                             "store.txt.tmp.longer-name", "other.txt.tmp.a1B2c3", "notes"})
        std::ofstream(dir.file(name)) << "x";
    EeliteStore store;
    // The outcome is Created because store.txt itself does not exist; a leftover temporary is not
    // taken for the store.
    ASSERT_EQ(store.open(path).outcome, EeliteStore::OpenOutcome::Created);
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"notes", "other.txt.tmp.a1B2c3", "store.txt",
                                        "store.txt.tmp.longer-name"}));
}

TEST_F(StoreFile, MalformedFileIsRefusedAndLeftUntouched) {
    const std::string garbage = "zdk-phone-emulator eelite store 1\nblock 67 version x data 00\n";
    writeFile(path, garbage);
    EeliteStore store;
    const auto result = store.open(path);
    EXPECT_EQ(result.outcome, EeliteStore::OpenOutcome::Failed);
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("line 2"), std::string::npos) << result.error;
    // A missing file is filled with defaults, but a malformed one must keep its bytes exactly.
    EXPECT_EQ(readFile(path), garbage);
}

TEST_F(StoreFile, PathsThatCannotHoldAStoreAreRefused) {
    struct Row {
        const char *name;
        std::string path;
    };
    ::mkdir(dir.file("folder").c_str(), 0700);
    // An ordinary file, so that a path leading through it cannot be opened.
    writeFile(dir.file("plain"), "x");
    const Row rows[] = {
        {"a folder", dir.file("folder")},
        {"inside a missing folder", dir.file("missing/store.txt")},
        {"inside a file", dir.file("plain/store.txt")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EeliteStore store;
        const auto result = store.open(row.path);
        // open creates a missing file but not a missing folder.
        EXPECT_EQ(result.outcome, EeliteStore::OpenOutcome::Failed);
        EXPECT_FALSE(result.error.empty());
    }
}

TEST_F(StoreFile, WriteAndEraseSurviveReopenAndLeaveNoTemporaryFile) {
    {
        // The inner scope ends this store before the file is opened again, so the second one can
        // know only what was saved.
        EeliteStore store;
        ASSERT_EQ(store.open(path).outcome, EeliteStore::OpenOutcome::Created);
        std::vector<uint8_t> bytes(20);
        for (int i = 0; i < 20; ++i)
            bytes[i] = uint8_t(0xa0 + i);
        ASSERT_TRUE(store.write(67, EeliteBlock{7, bytes})) << store.error();
        ASSERT_TRUE(store.write(5, EeliteBlock{1, {1, 2, 3}})) << store.error();
        ASSERT_TRUE(store.erase(5)) << store.error();
        // Two writes and an erase have each saved by now, and none of them may leave its temporary
        // behind.
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"store.txt"});
    }
    EeliteStore reopened;
    // Loaded, not Created: the blocks below come from the file and not from fresh defaults.
    ASSERT_EQ(reopened.open(path).outcome, EeliteStore::OpenOutcome::Loaded);
    const EeliteBlock *block = reopened.find(67);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->version, 7);
    ASSERT_EQ(block->data.size(), 20u);
    EXPECT_EQ(block->data.front(), 0xa0);
    // The twentieth byte is 0xa0 + 19, which is 0xb3.
    EXPECT_EQ(block->data.back(), 0xa0 + 19);
    // Erased blocks keep their size and version and read as all ones.
    const EeliteBlock *erased = reopened.find(5);
    ASSERT_NE(erased, nullptr);
    EXPECT_EQ(*erased, (EeliteBlock{1, {0xff, 0xff, 0xff}}));
}

TEST_F(StoreFile, EraseOfAMissingBlockFailsAndChangesNothing) {
    EeliteStore store;
    ASSERT_EQ(store.open(path).outcome, EeliteStore::OpenOutcome::Created);
    // Taken after open has written the defaults, which do not include block 12.
    const std::string before = readFile(path);
    EXPECT_FALSE(store.erase(12));
    EXPECT_FALSE(store.error().empty());
    EXPECT_EQ(readFile(path), before);
}

TEST_F(StoreFile, FailedSaveKeepsMemoryAndFileAsTheyWere) {
    // The store gets a subfolder of its own, which can be removed while the fixture's folder
    // stays.
    const std::string sub = dir.file("sub");
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    const std::string inner = sub + "/store.txt";
    EeliteStore store;
    ASSERT_EQ(store.open(inner).outcome, EeliteStore::OpenOutcome::Created);
    // With its folder gone the store cannot be saved; the write must say so
    // and the phone must go on holding what it held.
    std::filesystem::remove_all(sub);
    EXPECT_FALSE(store.write(67, EeliteBlock{9, std::vector<uint8_t>(20, 0x11)}));
    EXPECT_NE(store.error().find(inner), std::string::npos) << store.error();
    // Version 9 and its 0x11 bytes must not show up in memory once the save has failed.
    EXPECT_EQ(store.blocks(), emu::defaultBlocks());
    // Block 67 is among the defaults, so this erase fails because of the save and not because the
    // block is missing.
    EXPECT_FALSE(store.erase(67));
    EXPECT_EQ(store.blocks(), emu::defaultBlocks());
}

TEST(StoreMemory, WithoutAPathNothingTouchesTheDisk) {
    EeliteStore store;
    EXPECT_EQ(store.open("").outcome, EeliteStore::OpenOutcome::InMemory);
    // With no file behind the store, a write succeeds without a save and is visible to find at
    // once.
    EXPECT_TRUE(store.write(67, EeliteBlock{3, std::vector<uint8_t>(20, 1)}));
    EXPECT_EQ(store.find(67)->version, 3);
}

TEST_F(StoreFile, AtomicSaveReplacesAnExistingFileWhole) {
    // The old text is longer than the new one, so overwriting it in place without cutting it off
    // would leave a tail that the comparison below would catch.
    writeFile(path, "old content that is longer than the new one\n");
    std::string error;
    ASSERT_TRUE(emu::saveFileAtomically(path, "new\n", error)) << error;
    EXPECT_EQ(readFile(path), "new\n");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"store.txt"});
}

} // namespace
