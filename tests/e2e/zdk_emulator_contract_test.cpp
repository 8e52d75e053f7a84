// The stand-in library against the emulator over a real pseudo-terminal: the
// calls the tool makes get the emulator's values, each injected fault fails
// exactly the calls that depend on it, and a phone that goes away and comes
// back is reached again through the same handle.
#include "emulated_phone.h"
#include "zdk/entry_points.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace vostrel::e2e {
namespace {

// Checks the library's return values, output parameters and last error codes against an emulated
// phone that runs in a temporary folder. The fixture writes the phone's store and points the
// library at the folder; a test then starts the phone and calls open(), in that order. A result of
// 1 means success and 0 failure, with WComGetLastError telling the kind of failure. The
// parameterised suite runs one fixed sequence of calls per fault and compares the set that failed
// with the row's set. The last test keeps a single handle while the phone behind it goes away
// twice.
constexpr int32_t TimeoutCode = 10;
constexpr int32_t PhoneLostCode = 11;
constexpr int32_t RefusedCode = 12;

// Block 67: the words 1 to 10, version 3.
const char *const StoreText = "zdk-phone-emulator eelite store 1\n"
                              "block 67 version 3 data 0100020003000400050006000700080009000a00\n";

// The emulator takes its plug signal in its own time; its link shows the state.
bool linkShows(const std::string &link, bool plugged) {
    for (int i = 0; i < 2000; ++i) { // a hang guard of 20 s
        // exists() follows symbolic links, so a link whose target is gone counts as unplugged too.
        if (std::filesystem::exists(link) == plugged)
            return true;
        ::usleep(10'000);
    }
    return false;
}

std::string lastErrorText() {
    char text[ZdkTextSize] = {};
    WComGetErrorString(WComGetLastError(), text);
    return text;
}

// The phone is a local of each test body, so it is gone before TearDown closes a handle that is
// still open, while the folder lives on until the fixture itself is destroyed.
class LibraryAgainstEmulator : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        // The store has to be in place before a phone starts, so that block 67 holds known words.
        // In the port pattern below, %d stands for the port index: index 1 gives tty1.
        writeWholeFile(folder.file("phone-store"), StoreText);
        ::setenv("ZDK95EG_PORTS", folder.file("tty%d").c_str(), 1);
    }
    void TearDown() override {
        // A test that closes the handle itself sets it to -1, which keeps this from closing it a
        // second time.
        if (handle > 0)
            WComClose(handle);
    }

    // Port index 1 is the emulator's link tty1.
    void open() {
        handle = WComOpen(1, 57600);
        ASSERT_GT(handle, 0) << lastErrorText();
        ASSERT_EQ(WConfigLibrary(2), 1);
    }

    TempFolder folder;
    int32_t handle = -1;
};

TEST_F(LibraryAgainstEmulator, EveryCallTheToolMakesGetsThePhonesValues) {
    EmulatedPhone phone(folder.path(),
                        {"--sw-version", "42", "--language-group", "Nordic", "--product-name",
                         "Test Handset", "--flash-serial", "0x12ab", "--hardware-id", "0x2001"});
    ASSERT_TRUE(phone.running()) << phone.error();

    char text[ZdkTextSize];
    for (auto identity :
         {WLibraryVersion, WLibraryCopyright, WLibraryCompileDate, WLibraryCompileTime}) {
        // Cleared before each call, so that text left by the previous call cannot satisfy the
        // length check.
        std::memset(text, 0, sizeof text);
        EXPECT_EQ(identity(text), 1);
        EXPECT_GT(std::strlen(text), 0u);
    }
    std::set<int32_t> listed;
    // The table ends at the entry whose HWId is 0. The id this phone was started with, 0x2001,
    // must be among the entries before that.
    for (const SupportedMobile *m = WGetSupportedMobiles(); m->HWId != 0; ++m)
        listed.insert(m->HWId);
    EXPECT_EQ(listed.count(0x2001), 1u);

    open();
    ASSERT_EQ(WComStartDebugging(handle, folder.file("trace.log").c_str()), 1);
    ASSERT_EQ(WInitServiceMode(handle, 1, 10), 1) << lastErrorText();
    EXPECT_EQ(WComParity(handle, 0), 1);
    EXPECT_EQ(WComConfigure(handle, 57600), 1);
    EXPECT_EQ(WPingMobile(handle), 1);

    int32_t hardwareId = 0;
    EXPECT_EQ(WGetHardwareIdentification(handle, &hardwareId), 1);
    EXPECT_EQ(hardwareId, 0x2001);
    MobileInformation info{};
    EXPECT_EQ(WGetMobileInformation(handle, &info), 1);
    EXPECT_EQ(info.MobileSWVersion, 42);
    EXPECT_STREQ(info.LanguageGroup, "Nordic");
    EXPECT_STREQ(info.ProductName, "Test Handset");
    uint32_t serial = 0, second = 0;
    EXPECT_EQ(WGetFlashSerialNumber(handle, &serial, &second), 1);
    EXPECT_EQ(serial, 0x12abu);
    // As 32-bit values, 0x000012ab has the complement 0xffffed54.
    EXPECT_EQ(second, ~0x12abu) << "the emulator's second value is the serial's complement";

    SensorData sensors{};
    EXPECT_EQ(WGetSensorData(handle, &sensors), 1);
    // The sensor readings are held to plausible ranges rather than exact values.
    for (double volts : {sensors.VBattMiddle, sensors.VBattMax, sensors.VBattMin}) {
        EXPECT_GE(volts, 3.5);
        EXPECT_LE(volts, 4.3);
    }
    for (double celsius : {sensors.BattTemp, sensors.EnvTemp, sensors.VCXOTemp}) {
        EXPECT_GE(celsius, 15.0);
        EXPECT_LE(celsius, 50.0);
    }

    int32_t size = 0, version = 0;
    EXPECT_EQ(WGiveEeliteBlockVersionAndSize(handle, 67, &size, &version), 1);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(version, 3);
    uint8_t block[20] = {};
    // The size is passed by pointer, so it is set again to the buffer's length before the read.
    size = 20;
    EXPECT_EQ(WReadEeliteBlock(handle, 67, &size, &version, block), 1);
    EXPECT_EQ(block[0], 1);
    // Words are stored low byte first: the store's last word, 0a00, is 10 and fills bytes 18 and
    // 19, so its low byte is block[18].
    EXPECT_EQ(block[18], 10);

    uint8_t written[20];
    // The bytes run from 0xA0 to 0xB3 and differ from the stored words, so the comparison at the
    // end of the test can only succeed if the write reached the store.
    for (int i = 0; i < 20; ++i)
        written[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(WDeleteEeliteDataBlock(handle, 67), 1);
    // A write without data goes out and the phone refuses it as a bad payload.
    EXPECT_EQ(WWriteEeliteBlock(handle, 67, 0, 3, written), 0);
    EXPECT_EQ(WComGetLastError(), RefusedCode);
    EXPECT_NE(lastErrorText().find("(reason 2)"), std::string::npos) << lastErrorText();
    // The same write with its 20 bytes must succeed straight after the refused one, so a refusal
    // does not spoil the connection.
    EXPECT_EQ(WWriteEeliteBlock(handle, 67, 20, 3, written), 1);

    // The other two ways into service mode, and switching it off again.
    EXPECT_EQ(WInitBurnInMode(handle), 1);
    EXPECT_EQ(WSetZDKMode(handle), 1);
    EXPECT_EQ(WMobileOff(handle), 1);
    EXPECT_EQ(WPingMobile(handle), 0) << "out of service mode after switching off";
    // The phone stays quiet here instead of refusing, hence a timeout and not RefusedCode.
    EXPECT_EQ(WComGetLastError(), TimeoutCode);
    EXPECT_EQ(WComSopDebugging(handle), 1);
    EXPECT_EQ(WComClose(handle), 1);
    handle = -1;

    const std::string trace = readWholeFile(folder.file("trace.log"));
    EXPECT_NE(trace.find("->"), std::string::npos);
    EXPECT_NE(trace.find("<-"), std::string::npos);

    // The write survives the phone's restart.
    ASSERT_EQ(phone.stop(), 0);
    // The second phone gets no options, only the same folder, so the bytes read below must come
    // from the store the first one left there.
    EmulatedPhone again(folder.path(), {});
    ASSERT_TRUE(again.running()) << again.error();
    open();
    ASSERT_EQ(WInitServiceMode(handle, 1, 10), 1) << lastErrorText();
    uint8_t reread[20] = {};
    size = 20;
    EXPECT_EQ(WReadEeliteBlock(handle, 67, &size, &version, reread), 1);
    EXPECT_EQ(std::memcmp(reread, written, 20), 0);
}

// The calls a row checks, and whether each one succeeded.
enum Call { Entry, Ping, Sensors, Query, Read, Erase, Write };
// Indexed by Call, so the names must stay in the order of the enum.
const char *const CallNames[] = {"entry", "ping", "sensors", "query", "read", "erase", "write"};

// One fault: the options that make the emulator misbehave and the calls expected to fail because
// of it. The set is ordered by the enum, so the order in which a row lists its calls does not
// matter.
struct FaultRow {
    const char *name;
    std::vector<std::string> options;
    std::set<Call> failing;
    int32_t code; // last error after the last failing call
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name instead of
// the raw bytes of the struct.
void PrintTo(const FaultRow &row, std::ostream *out) {
    *out << row.name;
}

class InjectedFault : public LibraryAgainstEmulator,
                      public ::testing::WithParamInterface<FaultRow> {};

TEST_P(InjectedFault, FailsExactlyTheCallsThatDependOnIt) {
    const FaultRow &row = GetParam();
    EmulatedPhone phone(folder.path(), row.options);
    ASSERT_TRUE(phone.running()) << phone.error();
    open();

    std::set<Call> failed;
    int32_t lastCode = 0;
    // Records a failure and goes on, so that one run shows every call a fault affects. The error
    // code is fetched at once, before a later call can replace it.
    const auto check = [&](Call call, int32_t result) {
        if (result == 0) {
            failed.insert(call);
            lastCode = WComGetLastError();
        }
    };
    check(Entry, WInitServiceMode(handle, 1, 3));
    check(Ping, WPingMobile(handle));
    SensorData sensors{};
    check(Sensors, WGetSensorData(handle, &sensors));
    int32_t size = 0, version = 0;
    check(Query, WGiveEeliteBlockVersionAndSize(handle, 67, &size, &version));
    uint8_t block[20] = {};
    size = 20;
    check(Read, WReadEeliteBlock(handle, 67, &size, &version, block));
    check(Erase, WDeleteEeliteDataBlock(handle, 67));
    // Writes back whatever the read left in the block, zeros included; only the call's result
    // matters here.
    check(Write, WWriteEeliteBlock(handle, 67, 20, 3, block));

    // Joining the names makes a mismatch readable. For PingsIgnored both texts must be "ping "; if
    // the sensor call failed as well, got would be "ping sensors ".
    std::string expected, got;
    for (Call c : row.failing)
        expected += std::string(CallNames[c]) + " ";
    for (Call c : failed)
        got += std::string(CallNames[c]) + " ";
    EXPECT_EQ(got, expected);
    // Rows that expect no failure have no error code to compare.
    if (!row.failing.empty()) {
        EXPECT_EQ(lastCode, row.code) << lastErrorText();
    }
    // The store is never left half-written, whatever failed.
    const std::string store = readWholeFile(phone.storePath());
    // rfind from position 0 can match only at the very start, so this tests for the header as a
    // prefix.
    EXPECT_EQ(store.rfind("zdk-phone-emulator eelite store 1\n", 0), 0u) << store;
}

// A request the phone turns down gives RefusedCode, one it leaves unanswered TimeoutCode.
// ServiceRefused still expects TimeoutCode, since the code compared is that of the last failing
// call, the write, and not that of the entry.
const FaultRow FaultRows[] = {
    {"NoFault", {}, {}, 0},
    {"ServiceRefused",
     {"--refuse-service", "1000"},
     {Entry, Ping, Sensors, Query, Read, Erase, Write},
     TimeoutCode},
    {"PingsIgnored", {"--ping-limit", "0"}, {Ping}, TimeoutCode},
    {"QueryFails", {"--fail-query"}, {Query}, RefusedCode},
    {"ReadFails", {"--fail-read"}, {Read}, RefusedCode},
    {"EraseFails", {"--fail-erase"}, {Erase}, RefusedCode},
    {"WriteFails", {"--fail-write"}, {Write}, RefusedCode},
    {"GarbageBeforeEveryReply", {"--garbage", "40", "--seed", "7"}, {}, 0},
    {"Silent", {"--silent"}, {Entry, Ping, Sensors, Query, Read, Erase, Write}, TimeoutCode},
};

INSTANTIATE_TEST_SUITE_P(Rows, InjectedFault, ::testing::ValuesIn(FaultRows),
                         [](const ::testing::TestParamInfo<FaultRow> &info) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and made of letters and digits only.
                             return std::string(info.param.name);
                         });

TEST_F(LibraryAgainstEmulator, ReportedBlockSizeReachesTheCaller) {
    // The stored block has 20 bytes, so a size of 16 can only come from the phone's own report.
    EmulatedPhone phone(folder.path(), {"--block-size", "16"});
    ASSERT_TRUE(phone.running()) << phone.error();
    open();
    ASSERT_EQ(WInitServiceMode(handle, 1, 10), 1) << lastErrorText();
    int32_t size = 0, version = 0;
    EXPECT_EQ(WGiveEeliteBlockVersionAndSize(handle, 67, &size, &version), 1);
    EXPECT_EQ(size, 16);
}

TEST_F(LibraryAgainstEmulator, UnpluggedOrKilledPhoneFailsAndIsReachedAgainThroughTheSameHandle) {
    // Held by pointer so that the phone can be replaced midway while the handle stays open.
    auto phone = std::make_unique<EmulatedPhone>(folder.path(), std::vector<std::string>{});
    ASSERT_TRUE(phone->running()) << phone->error();
    open();
    ASSERT_EQ(WInitServiceMode(handle, 1, 10), 1) << lastErrorText();
    ASSERT_EQ(WPingMobile(handle), 1);

    phone->togglePlug();
    // The plug signal takes effect later, so a ping sent before the link is gone could still be
    // answered.
    ASSERT_TRUE(linkShows(phone->linkPath(), false));
    EXPECT_EQ(WPingMobile(handle), 0);
    // A vanished port is told apart from a phone that is present but silent, which gives
    // TimeoutCode.
    EXPECT_EQ(WComGetLastError(), PhoneLostCode) << lastErrorText();
    phone->togglePlug();
    ASSERT_TRUE(linkShows(phone->linkPath(), true));
    // After a replug the phone is out of service mode until it is entered again.
    ASSERT_EQ(WInitServiceMode(handle, 1, 30), 1) << lastErrorText();
    EXPECT_EQ(WPingMobile(handle), 1);

    phone->kill();
    EXPECT_EQ(WPingMobile(handle), 0);
    EXPECT_EQ(WComGetLastError(), PhoneLostCode) << lastErrorText();
    // The new phone is built before the assignment destroys the old object, so for a moment both
    // objects exist for the same folder. open() is not called again: the old handle has to find
    // the new phone.
    phone = std::make_unique<EmulatedPhone>(folder.path(), std::vector<std::string>{});
    ASSERT_TRUE(phone->running()) << phone->error();
    ASSERT_EQ(WInitServiceMode(handle, 1, 30), 1) << lastErrorText();
    EXPECT_EQ(WPingMobile(handle), 1);
}

} // namespace
} // namespace vostrel::e2e
