// The phone's answers, request by request, with and without injected faults.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "emulator/phone_core.h"
#include "tests/support/scratch_dir.h"

namespace {

using emu::EntryKind;
using emu::Outcome;
using emu::Refusal;

// Drives a PhoneCore directly, without terminal or framing, and checks the Outcome of each request
// together with what the store holds afterwards. The fixture owns the profile, store and sensors
// and builds the core from them on demand, so a test sets its profile and faults first and then
// calls make or inService. Phone and store are linked: a write through the phone shows up in
// store.blocks(), which several tests compare with emu::defaultBlocks() to prove that a refused
// request changed nothing.
const Outcome Silent = Outcome::silent();
const Outcome Answered = Outcome::answered();

// core is declared after profile, store and sensors, so it is destroyed before the objects it was
// built from.
class Phone : public ::testing::Test {
  protected:
    // Builds the phone with the given faults; the store lives in memory.
    emu::PhoneCore &make(const emu::FaultOptions &faults = {}) {
        store.open("");
        // emplace destroys any earlier core, so a reference from a previous make or inService call
        // is dead after this. Tests that loop over faults take a new reference each round.
        core.emplace(profile, faults, store, sensors);
        core->powerUp();
        return *core;
    }
    emu::PhoneCore &inService(const emu::FaultOptions &faults = {}) {
        // EXPECT and not ASSERT, because ASSERT macros return without a value and cannot be used
        // in a function that returns a reference.
        emu::PhoneCore &phone = make(faults);
        EXPECT_EQ(phone.enter(EntryKind::ServiceMode), Answered);
        return phone;
    }

    emu::PhoneProfile profile;
    emu::EeliteStore store;
    emu::SensorModel sensors{1};
    std::optional<emu::PhoneCore> core;
    // -1 is a value no test expects from an answered query, so an output the phone failed to fill
    // in is noticed.
    int32_t size = -1, version = -1;
    emu::EeliteBlock block;
};

// The block requests use 67, which the default store holds, so their silence comes from the mode
// and not from a missing block. In service mode a missing block gives a refusal, not silence.
TEST_F(Phone, OutOfServiceModeOnlyEntriesAreAnswered) {
    emu::PhoneCore &phone = make();
    int32_t id = 0;
    MobileInformation info{};
    uint32_t serial = 0, second = 0;
    SensorData data{};
    EXPECT_EQ(phone.ping(), Silent);
    EXPECT_EQ(phone.mobileOff(), Silent);
    EXPECT_EQ(phone.hardwareId(id), Silent);
    EXPECT_EQ(phone.mobileInfo(info), Silent);
    EXPECT_EQ(phone.flashSerial(serial, second), Silent);
    EXPECT_EQ(phone.sensors(data, 1.0), Silent);
    EXPECT_EQ(phone.blockInfo(67, size, version), Silent);
    EXPECT_EQ(phone.readBlock(67, block), Silent);
    EXPECT_EQ(phone.eraseBlock(67), Silent);
    EXPECT_EQ(phone.writeBlock(67, emu::EeliteBlock{1, std::vector<uint8_t>(20)}), Silent);
    EXPECT_EQ(store.blocks(), emu::defaultBlocks()) << "nothing may change out of service mode";

    for (EntryKind kind : {EntryKind::ServiceMode, EntryKind::BurnInMode, EntryKind::ZdkMode}) {
        // Power up before each kind, or the service mode left by the previous kind would make the
        // check pass by itself.
        phone.powerUp();
        EXPECT_FALSE(phone.inServiceMode());
        EXPECT_EQ(phone.enter(kind), Answered);
        EXPECT_TRUE(phone.inServiceMode());
        EXPECT_EQ(phone.ping(), Answered);
    }
}

TEST_F(Phone, IdentityComesFromTheProfile) {
    // The profile has to be changed before inService, which builds the core from it.
    profile.hardwareId = -77;
    profile.softwareVersion = 42;
    profile.languageGroup = "ABCDEFGHIJKLMNO"; // 15: fills the field but its terminator
    profile.productName = "Short";
    profile.flashSerial = 0x12ab;
    emu::PhoneCore &phone = inService();
    int32_t id = 0;
    MobileInformation info;
    // Fill the record with a non-zero pattern so that any padding byte the phone leaves unwritten
    // shows up in the full-width comparisons below.
    std::memset(&info, 0x55, sizeof info);
    uint32_t serial = 0, second = 0;
    EXPECT_EQ(phone.hardwareId(id), Answered);
    EXPECT_EQ(id, -77);
    EXPECT_EQ(phone.mobileInfo(info), Answered);
    EXPECT_EQ(info.MobileSWVersion, 42);
    // The explicit length keeps the terminator in the expected string: 15 letters and one zero
    // make 16. For the product name, 5 letters and 14 zeros make 19.
    EXPECT_EQ(std::string(info.LanguageGroup, 16), std::string("ABCDEFGHIJKLMNO\0", 16));
    EXPECT_EQ(std::string(info.ProductName, 19), std::string("Short") + std::string(14, '\0'));
    EXPECT_EQ(phone.flashSerial(serial, second), Answered);
    EXPECT_EQ(serial, 0x12abu);
}

TEST_F(Phone, OverlongProfileTextsAreCutInsideTheirFields) {
    // The option parser refuses these; the record must still never overflow.
    profile.languageGroup = std::string(40, 'L');
    profile.productName = std::string(40, 'P');
    // Converts the profile directly, so no phone has to be built.
    const MobileInformation info = emu::mobileInformation(profile);
    // 40 letters are cut to 15 plus a terminator in the 16-byte field, and to 18 plus a terminator
    // in the 19-byte one.
    EXPECT_EQ(std::string(info.LanguageGroup, 16), std::string(15, 'L') + '\0');
    EXPECT_EQ(std::string(info.ProductName, 19), std::string(18, 'P') + '\0');
}

TEST_F(Phone, RefusedEntriesAreCountedAnewAfterPowerUp) {
    emu::FaultOptions faults;
    faults.refuseServiceEntries = 3;
    emu::PhoneCore &phone = make(faults);
    // The second round proves that powerUp restores the full count of three refusals. If the count
    // stayed used up, the first entry of round two would be answered.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(phone.enter(EntryKind::BurnInMode), Silent);
        EXPECT_FALSE(phone.inServiceMode());
        EXPECT_EQ(phone.enter(EntryKind::BurnInMode), Answered);
        phone.powerUp();
    }
}

TEST_F(Phone, PingLimitAnswersThatManyThenNone) {
    emu::FaultOptions faults;
    faults.pingLimit = 2;
    emu::PhoneCore &phone = inService(faults);
    EXPECT_EQ(phone.ping(), Answered);
    EXPECT_EQ(phone.ping(), Answered);
    EXPECT_EQ(phone.ping(), Silent);
    // Entering service mode again does not revive pings; only a power-up does.
    EXPECT_EQ(phone.enter(EntryKind::ServiceMode), Answered);
    EXPECT_EQ(phone.ping(), Silent);
    phone.powerUp();
    EXPECT_EQ(phone.enter(EntryKind::ServiceMode), Answered);
    EXPECT_EQ(phone.ping(), Answered);
}

TEST_F(Phone, SilentPhoneAnswersNothingAtAll) {
    emu::FaultOptions faults;
    faults.silent = true;
    emu::PhoneCore &phone = make(faults);
    EXPECT_EQ(phone.enter(EntryKind::ServiceMode), Silent);
    EXPECT_EQ(phone.ping(), Silent);
}

TEST_F(Phone, MobileOffAnswersThenLeavesServiceMode) {
    emu::PhoneCore &phone = inService();
    // The request that ends service mode is itself still answered; silence starts with the next
    // one.
    EXPECT_EQ(phone.mobileOff(), Answered);
    EXPECT_FALSE(phone.inServiceMode());
    EXPECT_EQ(phone.ping(), Silent);
}

TEST_F(Phone, BlockQueryReadEraseWrite) {
    emu::PhoneCore &phone = inService();
    EXPECT_EQ(phone.blockInfo(67, size, version), Answered);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(phone.readBlock(67, block), Answered);
    EXPECT_EQ(block, emu::defaultBlocks().at(67));

    EXPECT_EQ(phone.eraseBlock(67), Answered);
    EXPECT_EQ(phone.readBlock(67, block), Answered);
    // Erasing fills the data with 0xff and keeps its length, so the block can still be read and
    // queried.
    EXPECT_EQ(block.data, std::vector<uint8_t>(20, 0xff));
    EXPECT_EQ(phone.blockInfo(67, size, version), Answered) << "an erased block keeps its size";
    EXPECT_EQ(size, 20);

    // Version 4 differs from the default 1, so comparing whole blocks also proves that the version
    // was stored.
    const emu::EeliteBlock written{4, std::vector<uint8_t>(20, 0x2a)};
    EXPECT_EQ(phone.writeBlock(67, written), Answered);
    EXPECT_EQ(phone.readBlock(67, block), Answered);
    EXPECT_EQ(block, written);

    // A block that does not exist is refused with a reason, which a caller can tell apart from a
    // silent phone.
    EXPECT_EQ(phone.blockInfo(68, size, version), Outcome::refused(Refusal::NoSuchBlock));
    EXPECT_EQ(phone.readBlock(68, block), Outcome::refused(Refusal::NoSuchBlock));
    EXPECT_EQ(phone.eraseBlock(68), Outcome::refused(Refusal::NoSuchBlock));
}

TEST_F(Phone, BadWritesAreRefusedAndStoreNothing) {
    emu::PhoneCore &phone = inService();
    struct Row {
        const char *name;
        int32_t id;
        emu::EeliteBlock block;
        Refusal why;
    };
    // Each row breaks one rule. The limits are hit just outside: 65536 is one above the largest
    // id, and the last row is one byte over MaxBlockSize.
    const Row rows[] = {
        {"empty data", 67, {1, {}}, Refusal::BadRequest},
        {"negative id", -1, {1, {1}}, Refusal::BadRequest},
        {"id too large", 65536, {1, {1}}, Refusal::BadRequest},
        {"negative version", 67, {-1, {1}}, Refusal::BadRequest},
        {"too large", 67, {1, std::vector<uint8_t>(emu::MaxBlockSize + 1)}, Refusal::BlockTooLarge},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(phone.writeBlock(row.id, row.block), Outcome::refused(row.why));
    }
    // Checked once after all rows, so a single row that stored something is enough to fail it.
    EXPECT_EQ(store.blocks(), emu::defaultBlocks());
}

// A full store takes no new block, so that it never grows past what loads
// again; a block it has can still be written.
TEST_F(Phone, AFullStoreRefusesNewBlocksAndRewritesOldOnes) {
    emu::PhoneCore &phone = inService();
    // The loop counts stored blocks and not ids, because the default blocks already take some ids
    // and are skipped. The ASSERT matters here: after a refused write the size would stop growing
    // and the loop would not end.
    for (int32_t id = 0; store.blocks().size() < emu::MaxBlocks; ++id) {
        if (store.find(id) == nullptr) {
            ASSERT_EQ(phone.writeBlock(id, {1, {uint8_t(id)}}), Outcome::answered());
        }
    }
    const std::size_t full = store.blocks().size();
    // 60000 would need a new entry, so it is refused. 67 is already there, so rewriting it, even
    // with a different length, leaves the count as it was.
    EXPECT_EQ(phone.writeBlock(60000, {1, {1}}), Outcome::refused(Refusal::StorageFull));
    EXPECT_EQ(store.find(60000), nullptr);
    EXPECT_EQ(phone.writeBlock(67, {2, {9, 9}}), Outcome::answered());
    EXPECT_EQ(store.find(67)->data, (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(store.blocks().size(), full);
    // What a full store holds at its longest still loads.
    emu::EeliteBlocks longest;
    // Ids run down from 65535, which pairs large ids with the large version and full-size data.
    for (int32_t id = 0; longest.size() < emu::MaxBlocks; ++id)
        longest[65535 - id] = {65535, std::vector<uint8_t>(emu::MaxBlockSize, 0xab)};
    EXPECT_LE(emu::formatStore(longest).size(), emu::MaxStoreBytes);
}

TEST_F(Phone, AShortReadAndACorruptingWriteAreWhatTheySay) {
    emu::FaultOptions faults;
    faults.shortRead = 4;
    faults.corruptWrite = true;
    emu::PhoneCore &phone = inService(faults);
    ASSERT_EQ(phone.readBlock(67, block), Outcome::answered());
    // This refers to data inside the store, so the comparison has to come before the write below
    // changes that block. The short read cuts only the answer to 4 bytes.
    const auto &stored = store.find(67)->data;
    EXPECT_EQ(block.data, std::vector<uint8_t>(stored.begin(), stored.begin() + 4));
    // The corrupting write flips the lowest bit of each byte, 0x10 to 0x11 and 0x21 to 0x20, and
    // still reports success.
    ASSERT_EQ(phone.writeBlock(67, {1, {0x10, 0x21, 0xFF}}), Outcome::answered());
    EXPECT_EQ(store.find(67)->data, (std::vector<uint8_t>{0x11, 0x20, 0xFE}));
}

TEST_F(Phone, InjectedBlockFailuresRefuseAndChangeNothing) {
    struct Row {
        const char *name;
        // A pointer to member lets the table name the one switch to turn on, so a single loop
        // covers all four faults.
        bool emu::FaultOptions::*fault;
        std::function<Outcome(emu::PhoneCore &, int32_t &, int32_t &, emu::EeliteBlock &)> call;
    };
    const Row rows[] = {
        {"query", &emu::FaultOptions::failQuery,
         [](auto &p, auto &s, auto &v, auto &) { return p.blockInfo(67, s, v); }},
        {"read", &emu::FaultOptions::failRead,
         [](auto &p, auto &, auto &, auto &b) { return p.readBlock(67, b); }},
        {"erase", &emu::FaultOptions::failErase,
         [](auto &p, auto &, auto &, auto &) { return p.eraseBlock(67); }},
        {"write", &emu::FaultOptions::failWrite,
         [](auto &p, auto &, auto &, auto &) {
             return p.writeBlock(67, emu::EeliteBlock{2, std::vector<uint8_t>(20, 3)});
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh options for each row, so that the previous row's fault is not still switched on.
        emu::FaultOptions faults;
        faults.*row.fault = true;
        emu::PhoneCore &phone = inService(faults);
        EXPECT_EQ(row.call(phone, size, version, block), Outcome::refused(Refusal::StorageFailure));
        EXPECT_EQ(store.blocks(), emu::defaultBlocks());
        // The other operations are unaffected.
        EXPECT_EQ(phone.ping(), Answered);
    }
}

TEST_F(Phone, ReportedBlockSizeOverridesQueryAndRead) {
    // The real size is 20, so these are one byte more, one byte less and nothing. The read must
    // return as many bytes as the query announced.
    for (int32_t reported : {21, 19, 0}) {
        SCOPED_TRACE(reported);
        emu::FaultOptions faults;
        faults.reportedBlockSize = reported;
        emu::PhoneCore &phone = inService(faults);
        EXPECT_EQ(phone.blockInfo(67, size, version), Answered);
        EXPECT_EQ(size, reported);
        EXPECT_EQ(phone.readBlock(67, block), Answered);
        EXPECT_EQ(block.data.size(), std::size_t(reported));
    }
}

TEST_F(Phone, StoreThatCannotBeSavedMakesEraseAndWriteFail) {
    vsttest::ScratchDir dir;
    // The store gets its own subdirectory, so the test can delete it while the scratch directory
    // itself stays.
    const std::string sub = dir.file("sub");
    std::filesystem::create_directory(sub);
    ASSERT_EQ(store.open(sub + "/store.txt").outcome, emu::EeliteStore::OpenOutcome::Created);
    // Built by hand because make would open the store again with another path, and the file under
    // test would no longer be used.
    core.emplace(profile, emu::FaultOptions{}, store, sensors);
    core->powerUp();
    ASSERT_EQ(core->enter(EntryKind::ServiceMode), Answered);
    // With the directory gone, saving has nowhere to write its file.
    std::filesystem::remove_all(sub);
    EXPECT_EQ(core->eraseBlock(67), Outcome::refused(Refusal::StorageFailure));
    EXPECT_EQ(core->writeBlock(67, emu::EeliteBlock{1, std::vector<uint8_t>(20, 7)}),
              Outcome::refused(Refusal::StorageFailure));
    // A failed save must also leave the blocks in memory as they were, or the phone would serve
    // data it reported as not stored.
    EXPECT_EQ(store.blocks(), emu::defaultBlocks());
}

TEST_F(Phone, SensorReadingsAreAnswered) {
    emu::PhoneCore &phone = inService();
    SensorData data{};
    EXPECT_EQ(phone.sensors(data, 5.0), Answered);
    // Readings are checked against bounds, not exact values: the lowest battery voltage is at
    // least 3.6 and the highest at most 4.2.
    EXPECT_GE(data.VBattMin, 3.6);
    EXPECT_LE(data.VBattMax, 4.2);
    EXPECT_GE(data.EnvTemp, 20.0);
}

} // namespace
