// The library's entry points against a phone on a real pseudo-terminal: every
// used operation with the phone's values, open failures, silence, hang-ups
// and reopen, line noise, refusals, malformed replies, the trace and the lock.
#include "link/unique_fd.h"
#include "tests/support/scratch_dir.h"
#include "tests/zdk/pty_peer.h"
#include "zdk/entry_points.h"
#include "zdk/errors.h"
#include "zdk/lock_file.h"
#include "zdk/serial_device.h"
#include "zdk/trace.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <sys/wait.h>

#include <sys/ioctl.h>

#include <fcntl.h>

#include <atomic>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using zdk::ErrorCode;
using zdkproto::Command;
using zdktest::Behaviour;
using zdktest::PtyPeer;

// Only a guard against a hanging call; no test depends on how fast it fails.
constexpr auto HangGuard = std::chrono::seconds(10);

// WComGetLastError gives a plain int32_t, so an ErrorCode has to be cast before the two can be
// compared. CancelEndsTheCallUnderWayAndNoLaterOne has a local variable of the same name that
// hides this function, which is why that test writes the cast out.
int32_t code(ErrorCode c) {
    return static_cast<int32_t>(c);
}

// Looks up the code and its text at the moment of the call, so it has to run before another
// library call fails and replaces them. The buffer has ZdkTextSize bytes, and the conversion to
// std::string relies on the library having terminated the text within them.
std::string lastText() {
    char text[ZdkTextSize];
    WComGetErrorString(WComGetLastError(), text);
    return text;
}

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
// A search in the result then simply finds nothing, so a trace that was never made shows up as a
// failed find and not as an exception.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a scratch folder of its own and points the library at it through the
// environment: port index n becomes tty<n> in that folder, and lock files go to its lock folder.
// SetUp plugs in tty0 alone, so index 0 reaches the phone while index 4, for example, finds no
// device. Tests change these variables halfway through and expect the next library call to follow
// them.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.valid());
        lockDir_ = dir_.file("lock");
        // The folder has to exist, because an open that cannot make a lock file goes on without
        // one (see UnwritableLockFolderIsNoError). The tests that read the lock's content would
        // then find nothing.
        ASSERT_EQ(::mkdir(lockDir_.c_str(), 0755), 0);
        ::setenv("ZDK95EG_PORTS", dir_.file("tty%d").c_str(), 1);
        ::setenv("ZDK95EG_LOCKDIR", lockDir_.c_str(), 1);
        // The peer is given the path that index 0 maps to. Building it does not connect it: plugIn
        // has to succeed before an open can find the phone.
        peer_ = std::make_unique<PtyPeer>(dir_.file("tty0"));
        std::string error;
        ASSERT_TRUE(peer_->plugIn(error)) << error;
        // The option belongs to the library, not to a handle, and outlives a test. Starting from 1
        // undoes a 2 left behind by a test that stopped early; with 2 an unanswered request is
        // sent once more, which would break the exact request counts below.
        WConfigLibrary(1);
    }
    // Handles are closed while the phone is still there, and the peer goes after them. A handle
    // that a test has already closed just makes WComClose return 0, which is ignored here. This
    // also runs after a failed SetUp, when handles_ is empty and peer_ may be null; neither hurts.
    void TearDown() override {
        for (int32_t h : handles_)
            WComClose(h);
        peer_.reset();
        ::unsetenv("ZDK95EG_PORTS");
        ::unsetenv("ZDK95EG_LOCKDIR");
    }

    // Remembers a handle so that TearDown closes it even when the test stops at a failed ASSERT. A
    // failed open returns -1 and is not remembered.
    int32_t open(int32_t index = 0, int32_t baud = 57600) {
        const int32_t h = WComOpen(index, baud);
        if (h != -1)
            handles_.push_back(h);
        return h;
    }
    // Uses EXPECT because an ASSERT returns without a value and so cannot stand in a function that
    // returns one. The caller has to follow with its own ASSERT_GT before using the handle.
    int32_t openOk() {
        const int32_t h = open();
        EXPECT_GT(h, 0) << lastText();
        return h;
    }
    // Brings the same peer back under the same path. The ASSERT leaves this helper alone, not the
    // calling test, so a failed plug-in is reported here and the test still runs on.
    void replug() {
        std::string error;
        ASSERT_TRUE(peer_->plugIn(error)) << error;
    }
    // The lock is named after the device behind the link, not after tty0, so the link is resolved
    // first. That works only while the phone is plugged in: otherwise realpath returns null and
    // the name is made from an empty string. realpath allocates its result, hence the free, which
    // accepts null as well.
    std::string lockPath() const {
        char *real = ::realpath(peer_->linkPath().c_str(), nullptr);
        std::string device = real != nullptr ? real : "";
        std::free(real);
        return lockDir_ + "/" + zdk::lockFileName(device);
    }

    // Declared first and so destroyed last: the folder outlives the peer, whose link lies in it.
    vsttest::ScratchDir dir_;
    std::string lockDir_;
    std::unique_ptr<PtyPeer> peer_;
    // The handles TearDown still has to close. A test that closes its own handle and goes on to
    // open another clears the list.
    std::vector<int32_t> handles_;
};

// ---------------------------------------------------------------------------
// Every used operation succeeds with what the phone holds.

struct OperationCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    // Gets a handle that is already open on port 0 and the phone at its other end, so that a row
    // can compare what the call returned with what the phone received or holds.
    std::function<void(int32_t, PtyPeer &)> run;
};

// The rows do not build on each other, since each runs as a test with a new phone. A row checks
// more than the result of 1: it also looks at the phone's state, at the request counted there, or
// at the values handed back, so a call that reports success without doing its work fails.
const OperationCase operationCases[] = {
    {"WInitServiceMode",
     [](int32_t h, PtyPeer &p) {
         // Mode 1 with a delay of 10, which is 10 x 100 ms of offering. This phone accepts the
         // first offer, so exactly one request is expected, and its payload is the single mode
         // byte.
         EXPECT_EQ(WInitServiceMode(h, 1, 10), 1) << lastText();
         EXPECT_TRUE(p.state().inServiceMode);
         ASSERT_EQ(p.requests().size(), 1u);
         EXPECT_EQ(p.requests()[0].payload, std::vector<uint8_t>{1});
     }},
    {"WInitBurnInMode",
     [](int32_t h, PtyPeer &p) {
         EXPECT_EQ(WInitBurnInMode(h), 1) << lastText();
         EXPECT_EQ(p.count(Command::EnterBurnInMode), 1);
         EXPECT_TRUE(p.state().inServiceMode);
     }},
    {"WSetZDKMode",
     [](int32_t h, PtyPeer &p) {
         EXPECT_EQ(WSetZDKMode(h), 1) << lastText();
         EXPECT_EQ(p.count(Command::EnterZdkMode), 1);
         EXPECT_TRUE(p.state().inServiceMode);
     }},
    {"WPingMobile",
     [](int32_t h, PtyPeer &p) {
         EXPECT_EQ(WPingMobile(h), 1) << lastText();
         EXPECT_EQ(p.count(Command::Ping), 1);
     }},
    {"WMobileOff",
     [](int32_t h, PtyPeer &p) {
         // The phone has to be in service mode first. Otherwise the check that it has left the
         // mode would hold without WMobileOff having done anything.
         ASSERT_EQ(WInitServiceMode(h, 1, 10), 1);
         EXPECT_EQ(WMobileOff(h), 1) << lastText();
         EXPECT_FALSE(p.state().inServiceMode);
     }},
    {"WGetHardwareIdentification",
     [](int32_t h, PtyPeer &p) {
         int32_t id = 0;
         EXPECT_EQ(WGetHardwareIdentification(h, &id), 1) << lastText();
         EXPECT_EQ(id, p.state().hardwareId);
     }},
    {"WGetMobileInformation",
     [](int32_t h, PtyPeer &p) {
         MobileInformation info{};
         EXPECT_EQ(WGetMobileInformation(h, &info), 1) << lastText();
         const auto expected = p.state().identity;
         EXPECT_EQ(info.MobileSWVersion, expected.softwareVersion);
         EXPECT_STREQ(info.LanguageGroup, expected.languageGroup.data());
         EXPECT_STREQ(info.ProductName, expected.productName.data());
     }},
    {"WGetFlashSerialNumber",
     [](int32_t h, PtyPeer &p) {
         uint32_t serial = 0, second = 0;
         EXPECT_EQ(WGetFlashSerialNumber(h, &serial, &second), 1) << lastText();
         EXPECT_EQ(serial, p.state().flash.serial);
         EXPECT_EQ(second, p.state().flash.second);
     }},
    {"WGetSensorData",
     [](int32_t h, PtyPeer &p) {
         SensorData data{};
         EXPECT_EQ(WGetSensorData(h, &data), 1) << lastText();
         const auto s = p.state().sensors;
         EXPECT_EQ(data.VBattMiddle, s.vBattMiddle);
         EXPECT_EQ(data.VBattMax, s.vBattMax);
         EXPECT_EQ(data.VBattMin, s.vBattMin);
         EXPECT_EQ(data.BattTemp, s.battTemp);
         EXPECT_EQ(data.EnvTemp, s.envTemp);
         EXPECT_EQ(data.VCXOTemp, s.vcxoTemp);
     }},
    {"WGiveEeliteBlockVersionAndSize",
     [](int32_t h, PtyPeer &p) {
         int32_t size = 0, version = 0;
         // Block 67 is the one the test phone holds from the start, with 20 bytes of data; the
         // other block tests use it too.
         EXPECT_EQ(WGiveEeliteBlockVersionAndSize(h, 67, &size, &version), 1) << lastText();
         EXPECT_EQ(size, static_cast<int32_t>(p.state().blocks.at(67).data.size()));
         EXPECT_EQ(version, p.state().blocks.at(67).version);
     }},
    {"WReadEeliteBlock",
     [](int32_t h, PtyPeer &p) {
         // The size works in both directions: it goes in as the number of bytes the caller has
         // room for and comes back as the number read. BlockLargerThanTheBufferIsNotWritten shows
         // what a block of 30 does to a size of 20.
         int32_t size = 20, version = 0;
         uint8_t data[20] = {};
         EXPECT_EQ(WReadEeliteBlock(h, 67, &size, &version, data), 1) << lastText();
         const auto block = p.state().blocks.at(67);
         EXPECT_EQ(size, 20);
         EXPECT_EQ(version, block.version);
         EXPECT_EQ(std::vector<uint8_t>(data, data + 20), block.data);
     }},
    {"WDeleteEeliteDataBlock",
     [](int32_t h, PtyPeer &p) {
         EXPECT_EQ(WDeleteEeliteDataBlock(h, 67), 1) << lastText();
         // An erased block stays in place with its 20 bytes, now all 0xFF. It does not vanish and
         // its size does not drop to 0.
         EXPECT_EQ(p.state().blocks.at(67).data, std::vector<uint8_t>(20, 0xFF));
     }},
    {"WWriteEeliteBlock",
     [](int32_t h, PtyPeer &p) {
         uint8_t data[20];
         // The bytes run from 0xE0 to 0xF3 without a repeat, so a byte that is lost, doubled or
         // swapped on the way shows in the comparison with the phone's copy.
         for (int i = 0; i < 20; ++i)
             data[i] = static_cast<uint8_t>(0xE0 + i);
         // 0x7E and 0x7D in the data travel stuffed.
         data[3] = 0x7E;
         data[4] = 0x7D;
         EXPECT_EQ(WWriteEeliteBlock(h, 67, 20, 9, data), 1) << lastText();
         const auto block = p.state().blocks.at(67);
         EXPECT_EQ(block.version, 9);
         EXPECT_EQ(block.data, std::vector<uint8_t>(data, data + 20));
     }},
    {"WComConfigure",
     [](int32_t h, PtyPeer &p) {
         EXPECT_EQ(p.lineBaud(), 57600);
         EXPECT_EQ(WComConfigure(h, 115200), 1) << lastText();
         EXPECT_EQ(p.lineBaud(), 115200);
         EXPECT_EQ(WPingMobile(h), 1);
         // A speed that is not supported must leave the line as it was: after the refused 12345
         // the phone's side still reads 115200, not 57600 and not something between.
         EXPECT_EQ(WComConfigure(h, 12345), 0);
         EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadBaudRate));
         EXPECT_NE(lastText().find("12345"), std::string::npos);
         EXPECT_EQ(p.lineBaud(), 115200);
     }},
    {"WComParity",
     [](int32_t h, PtyPeer &) {
         EXPECT_EQ(WComParity(h, 0), 1) << lastText();
         EXPECT_EQ(WPingMobile(h), 1);
         EXPECT_EQ(WComParity(h, 7), 0);
         EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadParity));
     }},
    {"WComStartAndSopDebugging",
     [](int32_t h, PtyPeer &p) {
         // The name is the link's path plus .trace, so the file lies in the scratch folder beside
         // the device. It is read back only after WComSopDebugging has ended the trace.
         const std::string file = p.linkPath() + ".trace";
         EXPECT_EQ(WComStartDebugging(h, file.c_str()), 1) << lastText();
         EXPECT_EQ(WPingMobile(h), 1);
         EXPECT_EQ(WComSopDebugging(h), 1);
         EXPECT_NE(readFile(file).find("PING request"), std::string::npos);
         ::unlink(file.c_str());
     }},
};

class OperationTest : public LibraryTest, public ::testing::WithParamInterface<OperationCase> {};

// One body for the whole table. The row gets the handle only after the ASSERT, so a failed open is
// reported once and not again by each check in the row.
TEST_P(OperationTest, SucceedsWithThePhonesValues) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    GetParam().run(h, *peer_);
}

INSTANTIATE_TEST_SUITE_P(Used, OperationTest, ::testing::ValuesIn(operationCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LibraryInfoTest, IdentityTextsAndModelList) {
    using TextCall = int32_t (*)(char *);
    for (TextCall call :
         {&WLibraryVersion, &WLibraryCopyright, &WLibraryCompileDate, &WLibraryCompileTime}) {
        char text[ZdkTextSize];
        // Leaves no zero byte in the buffer, so a terminator found afterwards was written by the
        // call. The length must stay below ZdkTextSize to leave room for it.
        std::memset(text, 0x55, sizeof text);
        EXPECT_EQ(call(text), 1);
        EXPECT_GT(std::strlen(text), 0u);
        EXPECT_LT(std::strlen(text), ZdkTextSize);
    }
    EXPECT_EQ(WLibraryVersion(nullptr), 0);

    const SupportedMobile *models = WGetSupportedMobiles();
    ASSERT_NE(models, nullptr);
    std::set<int32_t> ids;
    int n = 0;
    // The list ends at an entry whose HWId is 0. The limit of 64 keeps a list without that entry
    // from being read without end, and the check after the loop turns reaching it into a failure.
    for (; n < 64 && models[n].HWId != 0; ++n) {
        ASSERT_NE(models[n].Name, nullptr);
        EXPECT_GT(std::strlen(models[n].Name), 0u);
        // insert reports false for an id that is already in the set, so a model listed twice fails
        // with its number.
        EXPECT_TRUE(ids.insert(models[n].HWId).second) << "duplicate id " << models[n].HWId;
    }
    EXPECT_LT(n, 64) << "the list has no end entry";
    EXPECT_GT(n, 0);
    // Ties the list to the simulated phone: the hardware id a new PhoneState starts with must be
    // one of the listed models.
    EXPECT_EQ(ids.count(zdktest::PhoneState().hardwareId), 1u)
        << "the test phone's model is not listed";
}

TEST(LibraryInfoTest, OptionsAndErrorStrings) {
    // The two accepted values are tried with 1 last, the value the other tests start from. The
    // refused 7 comes after them, so the BadOption read next can only stem from that call.
    EXPECT_EQ(WConfigLibrary(2), 1);
    EXPECT_EQ(WConfigLibrary(1), 1);
    EXPECT_EQ(WConfigLibrary(7), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadOption));
    char text[ZdkTextSize];
    // An unknown code returns 0 but still fills the buffer with a text naming the number, so a
    // caller who prints it without looking at the result shows something useful.
    EXPECT_EQ(WComGetErrorString(4711, text), 0);
    EXPECT_NE(std::string(text).find("4711"), std::string::npos);
    EXPECT_EQ(WComGetErrorString(code(ErrorCode::Timeout), nullptr), 0);
}

// ---------------------------------------------------------------------------
// WComOpen failures: -1, a code and a text that names the device.

struct OpenFailureCase {
    const char *name;
    // Sets the scene for the failure and returns the port index and the speed to open with. It
    // runs after SetUp, so it may change the environment or put files in the scratch folder, and
    // TearDown undoes both.
    std::function<std::pair<int32_t, int32_t>(LibraryTest &)> prepare;
    ErrorCode code;
    // Pieces that must all occur in the error text. This is a function because the paths in them
    // are known only once the test's scratch folder exists.
    std::function<std::vector<std::string>(LibraryTest &)> mentions;
};

// Makes the fixture's protected members public, since the lambdas in the table are not members and
// could not reach them. They receive a LibraryTest because OpenFailureCase is declared before this
// class; the static_cast back down holds because the tests that run the table derive from this
// class.
class OpenFailureTest : public LibraryTest {
  public:
    using LibraryTest::dir_;
    using LibraryTest::lockPath;
    using LibraryTest::open;
    using LibraryTest::peer_;
};

// One row for each way an open can fail. A row sets up exactly one obstacle and leaves the rest
// valid, so that the expected code can only come from that obstacle.
const OpenFailureCase openFailureCases[] = {
    {"NegativeIndex", [](LibraryTest &) { return std::make_pair(-1, 57600); },
     ErrorCode::BadPortIndex, [](LibraryTest &) { return std::vector<std::string>{"-1"}; }},
    {"NoDevice", [](LibraryTest &) { return std::make_pair(4, 57600); }, ErrorCode::DeviceMissing,
     [](LibraryTest &t) {
         return std::vector<std::string>{static_cast<OpenFailureTest &>(t).dir_.file("tty4"),
                                         "not found"};
     }},
    {"BadBaudRate", [](LibraryTest &) { return std::make_pair(0, 12345); }, ErrorCode::BadBaudRate,
     [](LibraryTest &t) {
         // The text has to give the device, the refused speed and a speed that would work, so that
         // the user can correct the call from the message alone.
         return std::vector<std::string>{static_cast<OpenFailureTest &>(t).dir_.file("tty0"),
                                         "12345", "57600"};
     }},
    {"BusyInThisProcess",
     [](LibraryTest &t) {
         // This first open succeeds, and its handle goes into the fixture's list, so the port
         // stays busy through the second open and is closed in TearDown.
         EXPECT_GT(static_cast<OpenFailureTest &>(t).open(0, 57600), 0);
         return std::make_pair(0, 57600);
     },
     ErrorCode::PortBusy,
     [](LibraryTest &t) {
         return std::vector<std::string>{static_cast<OpenFailureTest &>(t).dir_.file("tty0"),
                                         "in use"};
     }},
    {"BusyByLockOfAnotherProcess",
     [](LibraryTest &t) {
         // The parent process serves as another program that is surely alive. With the number of a
         // dead process the lock would be stale and taken over, as
         // StaleLockOfADeadProcessIsTakenOver shows.
         std::ofstream(static_cast<OpenFailureTest &>(t).lockPath())
             << zdk::formatLockContent(::getppid());
         return std::make_pair(0, 57600);
     },
     ErrorCode::PortBusy,
     [](LibraryTest &) {
         return std::vector<std::string>{"process " + std::to_string(::getppid())};
     }},
    {"NotASerialDevice",
     [](LibraryTest &t) {
         // The name has no %d, so it is used as it stands for any index: index 3 still reaches
         // this plain file. The open then has to find out that a file which opens without trouble
         // is no serial line.
         const std::string file = static_cast<OpenFailureTest &>(t).dir_.file("plain");
         std::ofstream(file) << "x";
         ::setenv("ZDK95EG_PORTS", file.c_str(), 1);
         return std::make_pair(3, 57600);
     },
     ErrorCode::OpenFailed,
     [](LibraryTest &t) {
         return std::vector<std::string>{static_cast<OpenFailureTest &>(t).dir_.file("plain"),
                                         "not a serial device"};
     }},
    {"BadPattern",
     [](LibraryTest &) {
         ::setenv("ZDK95EG_PORTS", "/dev/tty%s", 1);
         // An index is a number, so %s cannot take it. The pattern is refused as a whole before a
         // device name is made from it, and the text quotes it unchanged.
         return std::make_pair(0, 57600);
     },
     ErrorCode::BadPortPattern,
     [](LibraryTest &) { return std::vector<std::string>{"/dev/tty%s"}; }},
    // Something at the lock's name that is no lock: held, never taken over.
    {"LockThatIsALink",
     [](LibraryTest &t) {
         // The link points to nothing. A check that followed it would see no file and take the
         // port for free, so the link itself has to count as something in the way.
         const std::string lock = static_cast<OpenFailureTest &>(t).lockPath();
         EXPECT_EQ(::symlink("/nonexistent-lock", lock.c_str()), 0);
         return std::make_pair(0, 57600);
     },
     ErrorCode::PortBusy,
     [](LibraryTest &t) {
         return std::vector<std::string>{"its lock file " +
                                             static_cast<OpenFailureTest &>(t).lockPath() +
                                             " is a symbolic link, which is not followed",
                                         "remove it"};
     }},
    {"LockWithTwoNewlines",
     [](LibraryTest &t) {
         // A lock that does not read as a process number followed by a single newline says nothing
         // certain about its owner, so the port counts as busy. The text shows the content with
         // its newlines as \x0a, which keeps them visible and the message on one line.
         std::ofstream(static_cast<OpenFailureTest &>(t).lockPath()) << "1\n\n";
         return std::make_pair(0, 57600);
     },
     ErrorCode::PortBusy,
     [](LibraryTest &t) {
         return std::vector<std::string>{static_cast<OpenFailureTest &>(t).lockPath() +
                                         " holds \"1\\x0a\\x0a\""};
     }},
    {"OwnTerminal",
     [](LibraryTest &) {
         ::setenv("ZDK95EG_PORTS", "/dev/tty", 1);
         return std::make_pair(0, 57600);
     },
     ErrorCode::OpenFailed,
     [](LibraryTest &) {
         return std::vector<std::string>{"Refusing /dev/tty: it is /dev/tty, this program's own "
                                         "terminal, not a line to a phone"};
     }},
    // A name from outside reaches the text escaped, not as a terminal's command.
    {"NameWithAnEscapeSequence",
     [](LibraryTest &t) {
         // A hex escape in a C++ string takes as many hex digits as follow it. Here \x1b ends at
         // the bracket and \x9b at the percent sign, so the name holds exactly those two control
         // bytes, and %d remains for the index.
         const std::string pattern =
             static_cast<OpenFailureTest &>(t).dir_.file("tty\x1b[2J\x9b%d");
         ::setenv("ZDK95EG_PORTS", pattern.c_str(), 1);
         return std::make_pair(0, 57600);
     },
     ErrorCode::DeviceMissing,
     [](LibraryTest &t) {
         // The doubled backslashes stand for real ones: the text must spell the bytes as \x1b and
         // \x9b. The 0 after \x9b is the port index put in for %d, not a part of the escape.
         return std::vector<std::string>{
             static_cast<OpenFailureTest &>(t).dir_.file("tty\\x1b[2J\\x9b0 not found")};
     }},
};

class OpenFailureTableTest : public OpenFailureTest,
                             public ::testing::WithParamInterface<OpenFailureCase> {};

// prepare has to run before the open, and mentions after it, when the text is there to compare.
// The code is fetched right after the open and used for both the comparison and the text, so both
// speak of the same failure.
TEST_P(OpenFailureTableTest, ReturnsMinusOneWithCodeAndText) {
    const OpenFailureCase &c = GetParam();
    const auto [index, baud] = c.prepare(*this);
    EXPECT_EQ(open(index, baud), -1);
    const int32_t last = WComGetLastError();
    EXPECT_EQ(last, code(c.code));
    char text[ZdkTextSize];
    std::memset(text, 0x55, sizeof text);
    EXPECT_EQ(WComGetErrorString(last, text), 1);
    EXPECT_LT(std::strlen(text), ZdkTextSize);
    for (const std::string &m : c.mentions(*this))
        EXPECT_NE(std::string(text).find(m), std::string::npos) << text << " lacks " << m;
    // The cast matters because char may be signed: 0x9b would then be -101 and fail the
    // comparison. With it, bytes from 0x80 up pass, so the escaping of \x9b is checked by the
    // expected text of its own row and not here.
    for (const char c : std::string(text))
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a control byte in " << text;
}

INSTANTIATE_TEST_SUITE_P(Open, OpenFailureTableTest, ::testing::ValuesIn(openFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LibraryTest, LockFileHeldWhileOpenAndRemovedOnClose) {
    const int32_t h = WComOpen(0, 57600);
    ASSERT_GT(h, 0) << lastText();
    // The content is the opener's own process number in the form that formatLockContent makes,
    // which is what lets another program tell a live owner from a dead one.
    EXPECT_EQ(readFile(lockPath()), zdk::formatLockContent(::getpid()));
    EXPECT_EQ(WComClose(h), 1);
    EXPECT_NE(::access(lockPath().c_str(), F_OK), 0);
    // The port is free again, and the closed handle stays invalid.
    const int32_t again = openOk();
    EXPECT_GT(again, 0);
    // The new handle must be a new number. If the old one were given out again, a caller still
    // holding it would be talking to a port it did not open.
    EXPECT_NE(again, h);
    EXPECT_EQ(WPingMobile(h), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::InvalidHandle));
    // Closing twice is an error that reaches nothing else: the port opened in between keeps
    // working, as the next ping shows.
    EXPECT_EQ(WComClose(h), 0);
    EXPECT_EQ(WPingMobile(again), 1);
}

TEST_F(LibraryTest, StaleLockOfADeadProcessIsTakenOver) {
    // The child leaves at once through _exit, which skips the test program's own exit handlers.
    // Waiting for it is essential: until it is reaped, a finished child still counts as an
    // existing process, and its lock would look held.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    std::ofstream(lockPath()) << zdk::formatLockContent(child);
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    EXPECT_EQ(readFile(lockPath()), zdk::formatLockContent(::getpid()));
}

TEST_F(LibraryTest, UnwritableLockFolderIsNoError) {
    ::setenv("ZDK95EG_LOCKDIR", dir_.file("no-such-folder").c_str(), 1);
    // A lock folder that does not exist costs the lock but not the port. The reason is kept for
    // the trace, as the next test checks.
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    EXPECT_EQ(WPingMobile(h), 1);
}

// A run without a lock file is told in the trace, once, as is a driver
// without low-latency mode (a pseudo-terminal's), also across a reopen.
TEST_F(LibraryTest, WhatTheOpenFoundIsToldOnceInTheTrace) {
    const std::string noFolder = dir_.file("no-such-folder");
    ::setenv("ZDK95EG_LOCKDIR", noFolder.c_str(), 1);
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    const std::string file = dir_.file("trace.log");
    // The trace starts after the open, so what the open found must have been remembered until
    // there was a file to write it to.
    ASSERT_EQ(WComStartDebugging(h, file.c_str()), 1) << lastText();
    ASSERT_EQ(WPingMobile(h), 1);
    // Forces the library to reopen the line under the same handle. The reopen meets the same
    // missing folder and the same driver, and that second finding must not be written again.
    peer_->hangUp();
    EXPECT_EQ(WPingMobile(h), 0);
    replug();
    EXPECT_EQ(WPingMobile(h), 1) << lastText();
    // Read while the trace is still running, so lines must reach the file as they are written and
    // not only when it is closed.
    const std::string trace = readFile(file);
    // Counts by starting each new search one character after the last hit. The checks need the
    // number and not just a hit, because a repeated notice would pass a plain find.
    const auto count = [&trace](const std::string &text) {
        std::size_t n = 0;
        for (auto at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("-- running without a UUCP lock file: no lock file can be made in " + noFolder +
                    ": No such file or directory\n"),
              1u)
        << trace;
    EXPECT_EQ(count("offers no low-latency mode"), 1u) << trace;
    EXPECT_EQ(count("line reopened"), 1u) << trace;
}

// The trace is a file of ours: a link planted at its name is not followed.
TEST_F(LibraryTest, TraceThroughAPlantedLinkIsRefused) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    const std::string elsewhere = dir_.file("elsewhere.txt");
    std::ofstream(elsewhere) << "someone's file\n";
    const std::string file = dir_.file("trace.log");
    ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0);
    EXPECT_EQ(WComStartDebugging(h, file.c_str()), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::TraceFailed));
    EXPECT_NE(lastText().find("Cannot write the protocol trace " + file + " for "),
              std::string::npos)
        << lastText();
    EXPECT_NE(lastText().find(": a symbolic link, which is not followed"), std::string::npos)
        << lastText();
    // The refusal alone would not be enough: a file opened for writing through the link could have
    // been emptied before the error. The old content proves it was not touched.
    EXPECT_EQ(readFile(elsewhere), "someone's file\n");
    EXPECT_EQ(WPingMobile(h), 1);
}

// Handles are above 0, so 0 and -1 can never be one, and 9999 is a possible number that was not
// given out. The text must name the number used, and nothing may reach the phone, which is plugged
// in but not opened here.
TEST_F(LibraryTest, InvalidHandlesAreRejected) {
    for (int32_t h : {0, -1, 9999}) {
        SCOPED_TRACE(h);
        int32_t id = 0;
        EXPECT_EQ(WPingMobile(h), 0);
        EXPECT_EQ(WComGetLastError(), code(ErrorCode::InvalidHandle));
        EXPECT_NE(lastText().find(std::to_string(h)), std::string::npos);
        EXPECT_EQ(WGetHardwareIdentification(h, &id), 0);
        EXPECT_EQ(WComConfigure(h, 57600), 0);
        EXPECT_EQ(WComGetLastError(), code(ErrorCode::InvalidHandle));
    }
    EXPECT_TRUE(peer_->requests().empty());
}

// ---------------------------------------------------------------------------
// A silent phone, a phone that hangs up, and one that comes back.

TEST_F(LibraryTest, SilentPhoneFailsEveryKindOfCall) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    peer_->setBehaviour(Behaviour::Silent);
    SensorData data{};
    uint8_t block[20];
    int32_t size = 20, version = 0;
    // One call of each kind: a bare request, a reply with values, a block read, a block write and
    // the repeated offer of a service-mode entry. All have to end as a timeout although they wait
    // in different ways. The entry's delay of 2 keeps its offering to 200 ms.
    const std::vector<std::pair<const char *, std::function<int32_t()>>> calls = {
        {"ping", [&] { return WPingMobile(h); }},
        {"sensors", [&] { return WGetSensorData(h, &data); }},
        {"read", [&] { return WReadEeliteBlock(h, 67, &size, &version, block); }},
        {"write", [&] { return WWriteEeliteBlock(h, 67, 20, 1, block); }},
        {"entry", [&] { return WInitServiceMode(h, 1, 2); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(call(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, HangGuard);
        EXPECT_EQ(WComGetLastError(), code(ErrorCode::Timeout));
        // The text names the port by the path the user configured, not by the device that the link
        // leads to.
        EXPECT_NE(lastText().find(peer_->linkPath()), std::string::npos) << lastText();
    }
    // Only a lower limit, since how many offers fit into the delay depends on the machine's speed.
    EXPECT_GE(peer_->count(Command::EnterServiceMode), 1);
}

TEST_F(LibraryTest, HangUpFailsAsLostPhoneAndTheSameHandleWorksAfterReplug) {
    struct Case {
        const char *name;
        // False hangs up before the call, so the library meets a dead line at the start; true lets
        // the request out first and hangs up while the answer is awaited. The two must look the
        // same to the caller.
        bool duringCall;
    };
    for (const Case c : {Case{"HangUpWhileIdle", false}, Case{"HangUpDuringCall", true}}) {
        SCOPED_TRACE(c.name);
        replug();
        const int32_t h = openOk();
        ASSERT_GT(h, 0);
        ASSERT_EQ(WPingMobile(h), 1);
        if (c.duringCall)
            peer_->setBehaviour(Behaviour::HangUpOnRequest);
        else
            peer_->hangUp();
        // Lost, not timed out: a hang-up ends the call at once.
        EXPECT_EQ(WPingMobile(h), 0);
        EXPECT_EQ(WComGetLastError(), code(ErrorCode::PhoneLost)) << lastText();
        // Still gone: the reopen fails, and again as a lost phone.
        EXPECT_EQ(WGetSensorData(h, nullptr) + WPingMobile(h), 0);
        EXPECT_EQ(WComGetLastError(), code(ErrorCode::PhoneLost)) << lastText();
        // A service-mode entry keeps looking for the device through its whole
        // offering time instead of failing at once, so a worker retrying it
        // does not spin while the phone is away.
        const auto entryStart = std::chrono::steady_clock::now();
        EXPECT_EQ(WInitServiceMode(h, 1, 3), 0);
        // Delay 3 is 3 x 100 ms, hence the 300 ms. There is no upper limit here, as a slow machine
        // may take longer.
        EXPECT_GE(std::chrono::steady_clock::now() - entryStart, std::chrono::milliseconds(300));
        EXPECT_EQ(WComGetLastError(), code(ErrorCode::PhoneLost)) << lastText();
        // The order counts: the phone has to answer normally again before it is plugged in, or the
        // next ping would make it hang up once more.
        peer_->setBehaviour(Behaviour::Answer);
        replug();
        EXPECT_EQ(WPingMobile(h), 1) << lastText();
        SensorData data{};
        EXPECT_EQ(WGetSensorData(h, &data), 1);
        EXPECT_EQ(data.VCXOTemp, peer_->state().sensors.vcxoTemp);
        EXPECT_EQ(WComClose(h), 1);
        // The handle was closed by the line above, so TearDown has no need to close it again, and
        // the second round starts with an empty list.
        handles_.clear();
    }
}

// ---------------------------------------------------------------------------
// Line noise, stale replies, retries, refusals and malformed replies.

TEST_F(LibraryTest, NoiseBrokenAndStaleFramesAreSurvived) {
    // The retry option is at 1 here, so a request is not sent a second time. The library has to
    // find the real reply behind whatever comes first, and three kinds of call check this: no
    // values, fixed values and a block.
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    for (Behaviour b :
         {Behaviour::GarbageFirst, Behaviour::TruncatedFirst, Behaviour::StaleFirst}) {
        SCOPED_TRACE(static_cast<int>(b));
        peer_->setBehaviour(b);
        EXPECT_EQ(WPingMobile(h), 1) << lastText();
        SensorData data{};
        EXPECT_EQ(WGetSensorData(h, &data), 1) << lastText();
        EXPECT_EQ(data.VBattMax, peer_->state().sensors.vBattMax);
        int32_t size = 20, version = 0;
        uint8_t block[20] = {};
        EXPECT_EQ(WReadEeliteBlock(h, 67, &size, &version, block), 1) << lastText();
        EXPECT_EQ(std::vector<uint8_t>(block, block + 20), peer_->state().blocks.at(67).data);
    }
}

// What a real line does to a call: replies that are not the answer, a slow
// line, a line that went away between calls. Each row says what the caller
// must get: the phone's own values, or the error that names what happened.
TEST_F(LibraryTest, AMisbehavingLineGivesTheRightAnswerOrTheRightError) {
    struct Row {
        const char *name;
        // Runs once the port is open, so a row can change the line under a live handle, for
        // instance its speed or its connection.
        std::function<void(PtyPeer &, int32_t handle)> prepare;
        // Fills either the sensor data or the block, never both. The check after the call relies
        // on this to tell which of the two to compare.
        std::function<int32_t(int32_t handle, SensorData &, std::vector<uint8_t> &block)> call;
        int32_t errorCode; // 0: the call succeeds with the phone's values
        const char *textMentions;
    };
    const auto readSensors = [](int32_t h, SensorData &data, std::vector<uint8_t> &) {
        return WGetSensorData(h, &data);
    };
    // As the tool does: the size from the query, then the read of that many.
    const auto readBlock = [](int32_t h, SensorData &, std::vector<uint8_t> &block) {
        int32_t size = 0, version = 0;
        // Stops with 0 when the query fails or the block is larger than the buffer, so the read is
        // never asked for more than there is room for.
        if (WGiveEeliteBlockVersionAndSize(h, 67, &size, &version) == 0 ||
            size > static_cast<int32_t>(block.size()))
            return 0;
        return WReadEeliteBlock(h, 67, &size, &version, block.data());
    };
    const Row rows[] = {
        {"a stale reply with an older number, then the reply",
         [](PtyPeer &p, int32_t) { p.setBehaviour(Behaviour::StaleFirst); }, readSensors, 0, ""},
        {"a stale block, then the block",
         [](PtyPeer &p, int32_t) { p.setBehaviour(Behaviour::StaleFirst); }, readBlock, 0, ""},
        {"a refusal naming another command, then the reply",
         [](PtyPeer &p, int32_t) { p.setBehaviour(Behaviour::ForeignNakFirst); }, readSensors, 0,
         ""},
        {"the late reply to a request that timed out, before the answer to its retry",
         [](PtyPeer &p, int32_t) {
             // This row needs the retry: the first try has to time out for its reply to be late.
             // The loop sets the option back to 1 before the next row.
             WConfigLibrary(2);
             p.setBehaviour(Behaviour::LateFirst);
         },
         readSensors, 0, ""},
        {"the largest block at the lowest speed, delayed by its wire time",
         [](PtyPeer &p, int32_t h) {
             // state returns a copy, so the change takes effect only through setState. The block
             // is filled to the largest size a frame carries, which gives the longest reply.
             auto state = p.state();
             state.blocks[67].data.assign(zdkproto::MaxBlockData, 0x5A);
             p.setState(state);
             // Makes the phone answer at the pace of 300 baud, and the handle is then set to the
             // same speed. With 10 bits to a byte that is 30 bytes a second, so 120 bytes take 4
             // seconds: a fixed short timeout would give up on a phone that is still sending.
             p.paceAt(300);
             EXPECT_EQ(WComConfigure(h, 300), 1);
         },
         readBlock, 0, ""},
        {"a line that hung up while idle and is back: the first call works",
         [](PtyPeer &p, int32_t) {
             // The line the handle knew is dead and a new one stands at the same path before the
             // call begins. The call has to notice this and reopen by itself, without failing
             // first.
             p.hangUp();
             std::string error;
             ASSERT_TRUE(p.plugIn(error)) << error;
         },
         readSensors, 0, ""},
        {"the cable pulled during a read",
         [](PtyPeer &p, int32_t) { p.setBehaviour(Behaviour::HangUpOnRequest); }, readBlock,
         code(ErrorCode::PhoneLost), "is gone"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WConfigLibrary(1);
        const int32_t h = openOk();
        ASSERT_GT(h, 0);
        row.prepare(*peer_, h);
        // Starts at zero, and that is used below: a VBattMax still 0 after a successful call means
        // the row read the block and not the sensors. This holds as long as the test phone's own
        // VBattMax is not 0.
        SensorData data{};
        // Has room for the largest block and is filled with 0xEE, so bytes the call did not write
        // can be told from the phone's data.
        std::vector<uint8_t> block(zdkproto::MaxBlockData, 0xEE);
        const int32_t result = row.call(h, data, block);
        if (row.errorCode == 0) {
            EXPECT_EQ(result, 1) << lastText();
            // The phone's own values, not those of a reply that was no answer.
            const auto state = peer_->state();
            const std::vector<uint8_t> &phoneBlock = state.blocks.at(67).data;
            const bool readBlockValues = data.VBattMax == 0;
            if (readBlockValues) {
                // Only the first bytes, as many as the phone's block holds, are compared; with a
                // block of 20 the rest of the buffer is still the filling.
                EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + phoneBlock.size()),
                          phoneBlock);
            } else {
                EXPECT_EQ(data.VBattMax, state.sensors.vBattMax);
                EXPECT_EQ(data.VCXOTemp, state.sensors.vcxoTemp);
            }
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(WComGetLastError(), row.errorCode) << lastText();
            EXPECT_NE(lastText().find(row.textMentions), std::string::npos) << lastText();
        }
        // A fresh phone for the next row.
        WComClose(h);
        handles_.clear();
        // The old phone, with its behaviour, speed and changed block, is destroyed once the new
        // one has taken its place, and plugIn comes after that. Nothing the old one cleans up at
        // its end can therefore hit the new connection.
        peer_ = std::make_unique<PtyPeer>(dir_.file("tty0"));
        std::string error;
        ASSERT_TRUE(peer_->plugIn(error)) << error;
    }
    WConfigLibrary(1);
}

// Opens path in a child process as an ordinary user (nobody, when the test
// runs as root, whom the exclusive flag does not stop); its errno, 0 on success.
int openAsOrdinaryUser(const std::string &path) {
    // The child reports its errno through this pipe, because an exit status would carry just 8
    // bits and could not be told from a crash as clearly. A child is needed at all since giving up
    // root cannot be undone in the test's own process.
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        int err = 0;
        // The group has to go first: once the user is changed, the process no longer has the right
        // to change its group. If either step fails the child reports EPERM, so that an open done
        // as root is never taken for an ordinary user's.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            err = EPERM;
        else if (const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); fd < 0)
            err = errno;
        [[maybe_unused]] const ssize_t n = ::write(result[1], &err, sizeof err);
        ::_exit(0);
    }
    ::close(result[1]);
    // Starts at -1, which is neither success nor an errno, so a failed fork or a child that died
    // without writing cannot pass for a result. The parent has closed its own write end by now;
    // otherwise the read would wait forever on such a child.
    int err = -1;
    if (child < 0 || ::read(result[0], &err, sizeof err) != sizeof err)
        err = -1;
    ::close(result[0]);
    // Waits until the child is gone, and with it the descriptor it may have opened, so that the
    // probe itself does not keep the terminal in use.
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return err;
}

// The line is set as asked (a pseudo-terminal takes any setting and ignores
// it, so it is read back), and held for this program alone while open.
TEST_F(LibraryTest, LineSettingsAreAsAskedAndThePortIsOursAloneWhileOpen) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    struct Row {
        int32_t baud;
        speed_t speed;
        int32_t parity;
        tcflag_t parityBits;
    };
    // Parity 1 is odd and needs both flags, parity 2 is even and needs PARENB alone, and 0 has
    // neither. The last row brings the line back to 57600 without parity.
    const Row rows[] = {{9600, B9600, 0, 0},
                        {115200, B115200, 1, PARENB | PARODD},
                        {1200, B1200, 2, PARENB},
                        {57600, B57600, 0, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.baud);
        ASSERT_EQ(WComConfigure(h, row.baud), 1) << lastText();
        ASSERT_EQ(WComParity(h, row.parity), 1) << lastText();
        // The two ends of a pseudo-terminal share one setting; the pty
        // driver alone clears PARENB (it always runs 8N1), so that bit is
        // checked on the settings the library builds, below.
        termios tio{};
        // Asked on the phone's end, so the test sees what the line is set to and not what the
        // library believes it has set.
        ASSERT_EQ(::tcgetattr(peer_->masterFd(), &tio), 0);
        EXPECT_EQ(::cfgetospeed(&tio), row.speed);
        EXPECT_EQ(::cfgetispeed(&tio), row.speed);
        EXPECT_EQ(tio.c_cflag & PARODD, row.parityBits & PARODD);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), 0u) << "one stop bit, no hardware flow";
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY), 0u) << "no software flow";
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
        EXPECT_EQ(tio.c_oflag & OPOST, 0u) << "raw";
        // Checking of incoming parity must follow the parity setting: switched on with 1 and 2,
        // off with 0.
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, row.parity != 0);
    }

    for (const Row &row : rows) {
        SCOPED_TRACE(row.parity);
        termios built{};
        // Looks at the settings before a driver can change them, which makes PARENB visible. The
        // parity number of the row is cast straight to zdk::Parity, so that type must keep the
        // values 0, 1 and 2 that callers of WComParity pass.
        ASSERT_TRUE(zdk::lineSettings(built, row.speed, static_cast<zdk::Parity>(row.parity)));
        EXPECT_EQ(built.c_cflag & (PARENB | PARODD), row.parityBits);
        EXPECT_EQ(built.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(::cfgetospeed(&built), row.speed);
    }

    const std::string terminal = peer_->terminalPath();
    ASSERT_FALSE(terminal.empty());
    ASSERT_EQ(::chmod(terminal.c_str(), 0666), 0); // only the exclusive flag may stop it
    int exclusive = 0;
    const vst::UniqueFd probe(::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(probe.valid());
    ASSERT_EQ(::ioctl(probe.get(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(openAsOrdinaryUser(terminal), EBUSY) << "another program got the open port";

    ASSERT_EQ(WComClose(h), 1);
    handles_.clear();
    // The probe still has the terminal open, so the device does not go through a last close that
    // would reset it. The flag can be off only if closing the handle took it off.
    ASSERT_EQ(::ioctl(probe.get(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(openAsOrdinaryUser(terminal), 0) << "the closed port is not free again";
}

// The edges of what each call takes, as documented: the lowest and highest
// value it accepts and one beyond each. A value beyond fails at once with
// "invalid argument" (or its own code) and sends nothing.
TEST_F(LibraryTest, ArgumentsAtTheirEdges) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    // One byte longer than the largest block, so the row that writes one byte too many still
    // points at that many real bytes.
    uint8_t data[zdkproto::MaxBlockData + 1] = {};
    int32_t size = 0, version = 0;
    struct Row {
        const char *name;
        std::function<int32_t()> call;
        // Also tells who refuses: PhoneRefused means the request went out and came back refused,
        // while the three argument codes mean the library stopped it.
        int32_t code; // 0: accepted (the call goes to the phone)
    };
    const int32_t badArgument = code(ErrorCode::BadArgument);
    const Row rows[] = {
        {"service mode 1", [&] { return WInitServiceMode(h, 1, 0); }, 0},
        {"service mode 255 goes out (the phone refuses it)",
         [&] { return WInitServiceMode(h, 255, 0); }, code(ErrorCode::PhoneRefused)},
        {"service mode 0 goes out (the phone refuses it)",
         [&] { return WInitServiceMode(h, 0, 0); }, code(ErrorCode::PhoneRefused)},
        {"service mode -1", [&] { return WInitServiceMode(h, -1, 0); }, badArgument},
        {"service mode 256", [&] { return WInitServiceMode(h, 256, 0); }, badArgument},
        {"lowest speed", [&] { return WComConfigure(h, 300); }, 0},
        {"highest speed", [&] { return WComConfigure(h, 921600); }, 0},
        {"below the lowest speed", [&] { return WComConfigure(h, 299); },
         code(ErrorCode::BadBaudRate)},
        {"above the highest speed", [&] { return WComConfigure(h, 921601); },
         code(ErrorCode::BadBaudRate)},
        {"back to 57600", [&] { return WComConfigure(h, 57600); }, 0},
        {"parity 0", [&] { return WComParity(h, 0); }, 0},
        {"parity 2", [&] { return WComParity(h, 2); }, 0},
        {"parity -1", [&] { return WComParity(h, -1); }, code(ErrorCode::BadParity)},
        {"parity 3", [&] { return WComParity(h, 3); }, code(ErrorCode::BadParity)},
        {"back to no parity", [&] { return WComParity(h, 0); }, 0},
        {"block id 0 goes out",
         [&] { return WGiveEeliteBlockVersionAndSize(h, 0, &size, &version); },
         code(ErrorCode::PhoneRefused)},
        {"block id 65535 goes out",
         [&] { return WGiveEeliteBlockVersionAndSize(h, 65535, &size, &version); },
         code(ErrorCode::PhoneRefused)},
        {"block id -1", [&] { return WGiveEeliteBlockVersionAndSize(h, -1, &size, &version); },
         badArgument},
        {"block id 65536", [&] { return WDeleteEeliteDataBlock(h, 65536); }, badArgument},
        {"write of 128 bytes", [&] { return WWriteEeliteBlock(h, 67, 128, 1, data); }, 0},
        {"write of 129 bytes", [&] { return WWriteEeliteBlock(h, 67, 129, 1, data); }, badArgument},
        {"write of -1 bytes", [&] { return WWriteEeliteBlock(h, 67, -1, 1, data); }, badArgument},
        {"write version 65535", [&] { return WWriteEeliteBlock(h, 67, 20, 65535, data); }, 0},
        {"write version 65536", [&] { return WWriteEeliteBlock(h, 67, 20, 65536, data); },
         badArgument},
        {"write version -1", [&] { return WWriteEeliteBlock(h, 67, 20, -1, data); }, badArgument},
    };
    // Puts the phone into service mode before the table starts. The rows then share one handle and
    // one phone, so a row that changes speed or parity is followed by one that sets it back.
    ASSERT_EQ(WInitServiceMode(h, 1, 10), 1) << lastText();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = peer_->requests().size();
        const int32_t result = row.call();
        EXPECT_EQ(result, row.code == 0 ? 1 : 0) << lastText();
        if (row.code != 0) {
            EXPECT_EQ(WComGetLastError(), row.code) << lastText();
        }
        // These three codes mark values the library must turn down itself. Service mode 255 is not
        // among them: it fits the byte sent, so the phone decides, while 256 does not fit and must
        // not leave the program.
        const bool local = row.code == badArgument || row.code == code(ErrorCode::BadBaudRate) ||
                           row.code == code(ErrorCode::BadParity);
        if (local) {
            // Comparing with the count from just before the call works even though earlier rows
            // have already sent requests over the same line.
            EXPECT_EQ(peer_->requests().size(), before) << "a refused argument went out";
        }
    }
}

// Out-values are written on success only: a refusal and a reply too short
// for its call leave what the caller had.
TEST_F(LibraryTest, OutValuesAfterSuccessRefusalAndShortAnswer) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    struct Outs {
        // Starting values chosen to differ from what the phone answers, so that a change in any of
        // them is visible.
        int32_t hardwareId = -5, size = -5, version = -5;
        uint32_t serial = 5, second = 5;
        SensorData sensors{-1, -1, -1, -1, -1, -1};
        uint8_t block[20];
        Outs() { std::memset(block, 0xAA, sizeof block); }
    };
    // Each call gives 1 or 0, so the sum says how many succeeded: 5 when all did, 0 when none did.
    const auto callAll = [&](Outs &o) {
        // Two of the calls report a version. The read gets its own variable, starting at -5 like
        // the other, and it is copied over only when it changed. A version written by either call
        // therefore shows in the result.
        int32_t readSize = 20, readVersion = -5;
        const int32_t results = WGetHardwareIdentification(h, &o.hardwareId) +
                                WGetFlashSerialNumber(h, &o.serial, &o.second) +
                                WGetSensorData(h, &o.sensors) +
                                WGiveEeliteBlockVersionAndSize(h, 67, &o.size, &o.version) +
                                WReadEeliteBlock(h, 67, &readSize, &readVersion, o.block);
        if (readVersion != -5)
            o.version = readVersion;
        return results;
    };
    const Outs untouched;
    const auto sameAsUntouched = [&](const Outs &o) {
        return o.hardwareId == untouched.hardwareId && o.size == untouched.size &&
               o.version == untouched.version && o.serial == untouched.serial &&
               o.second == untouched.second && o.sensors.VBattMax == untouched.sensors.VBattMax &&
               std::memcmp(o.block, untouched.block, sizeof o.block) == 0;
    };

    Outs success;
    EXPECT_EQ(callAll(success), 5) << lastText();
    const auto state = peer_->state();
    EXPECT_EQ(success.hardwareId, state.hardwareId);
    EXPECT_EQ(success.serial, state.flash.serial);
    EXPECT_EQ(success.second, state.flash.second);
    EXPECT_EQ(success.sensors.VBattMax, state.sensors.vBattMax);
    EXPECT_EQ(success.size, 20);
    EXPECT_EQ(success.version, state.blocks.at(67).version);
    EXPECT_EQ(std::vector<uint8_t>(success.block, success.block + 20), state.blocks.at(67).data);

    // One refusal for each of the five requests that callAll makes, so none of the five can
    // succeed and hide a written value.
    for (Command c : {Command::GetHardwareId, Command::GetFlashSerial, Command::GetSensorData,
                      Command::EeliteBlockInfo, Command::EeliteBlockRead})
        peer_->refuse(c, zdkproto::NakReason::StorageFailure);
    Outs refused;
    EXPECT_EQ(callAll(refused), 0);
    EXPECT_TRUE(sameAsUntouched(refused)) << "a refused call wrote its out-values";

    // A new phone is the way to drop the refusals. The handle stays open: its old line ended with
    // the old phone, and the next call reopens the same path.
    peer_ = std::make_unique<PtyPeer>(dir_.file("tty0"));
    std::string error;
    ASSERT_TRUE(peer_->plugIn(error)) << error;
    // Each reply one byte short of what its call needs.
    peer_->overrideReply(Command::GetHardwareId, {1, 2, 3});
    // The lengths are one less than what is needed: 3 of 4 bytes for the hardware id, 7 of 8 for
    // the two serial numbers, 47 of 48 for the sensors and 3 of 4 for a block's size and version.
    // The block read gets a single byte, which does not even complete the two-byte version in
    // front of the data.
    peer_->overrideReply(Command::GetFlashSerial, std::vector<uint8_t>(7, 1));
    peer_->overrideReply(Command::GetSensorData, std::vector<uint8_t>(47, 1));
    peer_->overrideReply(Command::EeliteBlockInfo, {20, 0, 1});
    peer_->overrideReply(Command::EeliteBlockRead, {1});
    Outs shortAnswer;
    EXPECT_EQ(callAll(shortAnswer), 0);
    // All five calls fail in the same way, so it does not matter which of them set the last error.
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadReply)) << lastText();
    EXPECT_TRUE(sameAsUntouched(shortAnswer)) << "a short answer wrote its out-values";
}

TEST_F(LibraryTest, RetryOptionSendsAnUnansweredRequestOnceMore) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    // The phone ignores exactly one request. Without the retry that is enough to make the call
    // fail, and the count shows that nothing was sent again.
    peer_->stayQuietFor(1);
    EXPECT_EQ(WPingMobile(h), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::Timeout));
    EXPECT_EQ(peer_->count(Command::Ping), 1);

    ASSERT_EQ(WConfigLibrary(2), 1);
    peer_->stayQuietFor(1);
    EXPECT_EQ(WPingMobile(h), 1) << lastText();
    const auto requests = peer_->requests();
    // One request from the first call and two from the second: the ignored try and its repetition.
    ASSERT_EQ(requests.size(), 3u);
    // A repetition carries a new sequence number, so a late answer to the first try can be told
    // from the answer to the second. Service-mode offers are different: those of one call share a
    // number.
    EXPECT_NE(requests[1].seq, requests[2].seq);
    // A refusal is final, with or without the option.
    peer_->refuse(Command::Ping, zdkproto::NakReason::StorageFailure);
    EXPECT_EQ(WPingMobile(h), 0);
    // The option is still 2 here, yet only one more ping went out. A refusal is an answer, and
    // asking again would not change it.
    EXPECT_EQ(peer_->count(Command::Ping), 4);
    WConfigLibrary(1);
}

TEST_F(LibraryTest, RefusalsFailTheCallWithTheReason) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    peer_->refuse(Command::EeliteBlockErase, zdkproto::NakReason::StorageFailure);
    EXPECT_EQ(WDeleteEeliteDataBlock(h, 67), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::PhoneRefused));
    EXPECT_NE(lastText().find("storage failure"), std::string::npos) << lastText();

    int32_t size = 0, version = 0;
    // Nothing was set up for this one: the test phone has no block 68 and refuses by itself, with
    // another reason than the storage failure above.
    EXPECT_EQ(WGiveEeliteBlockVersionAndSize(h, 68, &size, &version), 0);
    EXPECT_NE(lastText().find("no such block"), std::string::npos) << lastText();

    // The phone knows only mode 1: a refused entry ends at its first offer.
    EXPECT_EQ(WInitServiceMode(h, 2, 10), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::PhoneRefused));
    // A delay of 10 would leave time for more offers. The single request shows that the refusal
    // ended the offering.
    EXPECT_EQ(peer_->count(Command::EnterServiceMode), 1);
}

TEST_F(LibraryTest, MalformedRepliesFail) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    peer_->overrideReply(Command::GetSensorData, std::vector<uint8_t>(40, 1));
    // The ping's reply normally carries no data, so one byte is already wrong. Together with the
    // 40 bytes of sensor data, which are too few, this covers replies that are too long and too
    // short.
    peer_->overrideReply(Command::Ping, {1});
    SensorData data{};
    EXPECT_EQ(WGetSensorData(h, &data), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadReply));
    EXPECT_EQ(WPingMobile(h), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadReply));
}

TEST_F(LibraryTest, BlockLargerThanTheBufferIsNotWritten) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    auto state = peer_->state();
    // The block is larger than the 20 bytes the caller announces. The buffer really has 40, so a
    // read that ignored the size would stay inside the array, and the overwritten bytes would
    // show.
    state.blocks[67].data.assign(30, 0x42);
    peer_->setState(state);
    int32_t size = 20, version = 0;
    uint8_t buffer[40];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(WReadEeliteBlock(h, 67, &size, &version, buffer), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadReply));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 40), std::vector<uint8_t>(40, 0xAA));
    // The size is left alone as well: a 30 here would tell the caller that 30 bytes had been read.
    EXPECT_EQ(size, 20);
}

// A reply with fewer bytes than the block's size is no whole block: the read
// fails and writes nothing, so that no caller mixes it with what it had.
TEST_F(LibraryTest, AShortBlockIsAFailedReadThatWritesNothing) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    // No data at all, a part, and one byte less than the whole block of 20.
    for (const std::size_t bytes : {0u, 4u, 19u}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> reply{3, 0}; // version 3
        // The two version bytes come first and the data follows, so 19 bytes of data make a reply
        // of 21. The version is complete in all three rounds and must still not be handed out.
        reply.resize(2 + bytes, 0x42);
        peer_->overrideReply(Command::EeliteBlockRead, reply);
        int32_t size = 20, version = -5;
        uint8_t buffer[20];
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(WReadEeliteBlock(h, 67, &size, &version, buffer), 0);
        EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadReply)) << lastText();
        EXPECT_NE(lastText().find(std::to_string(bytes) + " bytes where 20"), std::string::npos)
            << lastText();
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 20), std::vector<uint8_t>(20, 0xAA));
        EXPECT_EQ(size, 20);
        EXPECT_EQ(version, -5);
    }
}

TEST_F(LibraryTest, BadArgumentsFailWithoutSending) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    uint8_t data[129] = {};
    // A negative number for the size of the read buffer. It must be turned down before it is used
    // as a length, where it could become a huge one.
    int32_t size = 20, version = 0, negative = -1;
    const std::vector<std::pair<const char *, std::function<int32_t()>>> calls = {
        {"block id", [&] { return WDeleteEeliteDataBlock(h, 70000); }},
        // One byte more than a write frame carries.
        {"write size", [&] { return WWriteEeliteBlock(h, 67, 129, 1, data); }},
        {"write version", [&] { return WWriteEeliteBlock(h, 67, 20, -2, data); }},
        {"write data", [&] { return WWriteEeliteBlock(h, 67, 20, 1, nullptr); }},
        {"read buffer", [&] { return WReadEeliteBlock(h, 67, &negative, &version, data); }},
        {"read places", [&] { return WReadEeliteBlock(h, 67, &size, nullptr, data); }},
        {"serial", [&] { return WGetFlashSerialNumber(h, nullptr, nullptr); }},
        {"mode", [&] { return WInitServiceMode(h, 256, 10); }},
        {"trace name", [&] { return WComStartDebugging(h, nullptr); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadArgument));
    }
    // Holds for the whole test: none of the calls sent a request, and neither did opening the
    // port.
    EXPECT_TRUE(peer_->requests().empty());
}

TEST_F(LibraryTest, IdentityTextsAreTerminatedWithinTheirFields) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    auto state = peer_->state();
    // Fills both fields to the last byte, so the phone sends texts without a terminator and the
    // library has to cut them.
    state.identity.languageGroup.fill('L');
    state.identity.productName.fill('P');
    peer_->setState(state);
    MobileInformation info;
    // Leaves the letter U in every byte of the structure. If a terminator were missing, the text
    // would run on into those letters and fail the comparison with 15 or 18 characters.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(WGetMobileInformation(h, &info), 1) << lastText();
    EXPECT_EQ(std::string(info.LanguageGroup), std::string(15, 'L'));
    EXPECT_EQ(std::string(info.ProductName), std::string(18, 'P'));
}

// ---------------------------------------------------------------------------
// Service-mode entry offers for the delay given, in units of 100 ms.

TEST_F(LibraryTest, ServiceModeEntryKeepsOfferingWithinTheDelay) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    // The phone lets three offers pass and accepts the fourth. That has to happen within the delay
    // of 10, which is one second.
    peer_->enterServiceModeAfter(4);
    EXPECT_EQ(WInitServiceMode(h, 1, 10), 1) << lastText();
    const auto offers = peer_->requests();
    ASSERT_EQ(offers.size(), 4u);
    for (const auto &f : offers)
        EXPECT_EQ(f.seq, offers[0].seq) << "offers of one call share a sequence number";

    // A delay of 0 (or less) makes exactly one offer.
    peer_->enterServiceModeAfter(4);
    // The counter was just set to 4 again and the two rounds make one offer each, so the phone
    // never gets as far as accepting. Both calls must end as timeouts.
    for (int32_t delay : {0, -5}) {
        const std::size_t before = peer_->requests().size();
        EXPECT_EQ(WInitServiceMode(h, 1, delay), 0);
        EXPECT_EQ(WComGetLastError(), code(ErrorCode::Timeout));
        EXPECT_EQ(peer_->requests().size(), before + 1);
    }
}

// WComCancel ends the call under way from another thread at once, and touches
// no call that starts after it.
TEST_F(LibraryTest, CancelEndsTheCallUnderWayAndNoLaterOne) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    EXPECT_EQ(WComCancel(h), 1) << "no call under way: nothing to end";
    // The cancel before this call came when there was nothing to end. It must not be stored up and
    // hit the next call.
    EXPECT_EQ(WPingMobile(h), 1) << "a cancel before a call does not end it";

    struct Row {
        const char *name;
        std::function<int32_t()> call;
        Command seen; // the request that shows the call is under way
    };
    int32_t id = 0;
    const Row rows[] = {
        // A phone that never enters service mode, offered for a minute.
        {"service-mode offer", [&] { return WInitServiceMode(h, 1, 600); },
         Command::EnterServiceMode},
        {"silent phone", [&] { return WGetHardwareIdentification(h, &id); },
         Command::GetHardwareId},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A number of offers that cannot be reached in the 600 x 100 ms of the longest call here,
        // so only the cancel can end it early.
        peer_->enterServiceModeAfter(1000000);
        peer_->setBehaviour(Behaviour::Silent);
        // Taken before the thread starts, since the wait below looks for a request beyond this
        // number.
        const int before = peer_->count(row.seen);
        // Calls return 0 or 1, so -1 stands for one that has not ended yet.
        std::atomic<int32_t> result{-1};
        std::atomic<int32_t> code{-1};
        // The error code is fetched on the calling thread, right after the call. It is stored
        // after the result, so it may be read only once the thread has been joined, not as soon as
        // the result appears.
        std::thread caller([&] {
            result = row.call();
            code = WComGetLastError();
        });
        // Keeps both waiting loops from running on forever if the call never starts or never ends.
        // It is shared by the two, so together they take 30 seconds at most.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits until the phone has seen the request, the proof that the call is under way. A
        // fixed pause might be too short on a busy machine.
        while (peer_->count(row.seen) == before && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(peer_->count(row.seen), before) << "the call never started";
        // Until the call has ended: a cancel that came just before the call's
        // own start would not count.
        while (result.load() == -1 && std::chrono::steady_clock::now() < guard) {
            EXPECT_EQ(WComCancel(h), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        caller.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(code.load(), static_cast<int32_t>(ErrorCode::Cancelled)) << lastText();
        // Read here although the call failed on the other thread: the last error and its text are
        // shared by all threads of the program.
        EXPECT_NE(lastText().find("cancelled"), std::string::npos) << lastText();
    }
    peer_->setBehaviour(Behaviour::Answer);
    peer_->enterServiceModeAfter(1);
    // A cancelled call must leave the handle usable, without a reopen and without a leftover
    // cancel that would end this entry.
    EXPECT_EQ(WInitServiceMode(h, 1, 10), 1) << "the line still works: " << lastText();
    EXPECT_EQ(WComCancel(h + 1000), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::InvalidHandle));
}

TEST_F(LibraryTest, PhoneOutOfServiceModeAnswersOnlyAfterEntry) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    // Outside service mode the phone stays silent instead of refusing, so the first ping ends as a
    // timeout. After WMobileOff it is silent again, which shows that the mode is what decides.
    peer_->requireServiceMode(true);
    EXPECT_EQ(WPingMobile(h), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::Timeout));
    ASSERT_EQ(WSetZDKMode(h), 1);
    EXPECT_EQ(WPingMobile(h), 1);
    ASSERT_EQ(WMobileOff(h), 1);
    EXPECT_EQ(WPingMobile(h), 0);
}

// ---------------------------------------------------------------------------
// The trace holds every frame of a session.

TEST_F(LibraryTest, TraceHoldsEveryFrameOfASession) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    const std::string file = dir_.file("trace.log");
    ASSERT_EQ(WComStartDebugging(h, file.c_str()), 1) << lastText();
    // The phone accepts the second offer, so the entry alone puts two requests into the trace. The
    // frames that go unanswered must be there too.
    peer_->enterServiceModeAfter(2);
    peer_->setBehaviour(Behaviour::GarbageFirst);
    int32_t id = 0, size = 0, version = 0;
    uint8_t block[20] = {};
    SensorData data{};
    ASSERT_EQ(WInitServiceMode(h, 1, 10), 1);
    ASSERT_EQ(WPingMobile(h), 1);
    ASSERT_EQ(WGetHardwareIdentification(h, &id), 1);
    ASSERT_EQ(WGetSensorData(h, &data), 1);
    ASSERT_EQ(WGiveEeliteBlockVersionAndSize(h, 67, &size, &version), 1);
    ASSERT_EQ(WReadEeliteBlock(h, 67, &size, &version, block), 1);
    ASSERT_EQ(WDeleteEeliteDataBlock(h, 67), 1);
    ASSERT_EQ(WWriteEeliteBlock(h, 67, size, version, block), 1);
    ASSERT_EQ(WComSopDebugging(h), 1);
    ASSERT_EQ(WPingMobile(h), 1); // after the stop: not traced

    const std::string trace = readFile(file);
    const auto requests = peer_->requests();
    const auto replies = peer_->replies();
    // Two offers, seven calls from the ping to the write, and the ping after the stop make 10.
    ASSERT_EQ(requests.size(), 10u);
    // The last request is left out because it was sent after the trace had ended. The loop over
    // the replies leaves out the last one for the same reason.
    for (std::size_t i = 0; i + 1 < requests.size(); ++i)
        EXPECT_NE(trace.find(zdk::traceFrameLine(zdk::Direction::Sent, requests[i])),
                  std::string::npos)
            << "missing request " << i;
    for (std::size_t i = 0; i + 1 < replies.size(); ++i)
        EXPECT_NE(trace.find(zdk::traceFrameLine(zdk::Direction::Received, replies[i])),
                  std::string::npos)
            << "missing reply " << i;
    // There was an earlier ping as well. Its line differs from this one by the sequence number, so
    // finding this line would mean that the trace went on after the stop.
    EXPECT_EQ(trace.find(zdk::traceFrameLine(zdk::Direction::Sent, requests.back())),
              std::string::npos);
    // The phone puts noise in front of its replies, and the trace has to say that bytes were
    // thrown away, not just skip them.
    EXPECT_NE(trace.find("dropped"), std::string::npos);
}

TEST_F(LibraryTest, TraceFileThatCannotBeCreatedFails) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    // The folder missing does not exist. It is not created for the caller: the trace fails, the
    // text names the file, and the port goes on working.
    const std::string file = dir_.file("missing/trace.log");
    EXPECT_EQ(WComStartDebugging(h, file.c_str()), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::TraceFailed));
    EXPECT_NE(lastText().find(file), std::string::npos) << lastText();
    EXPECT_EQ(WPingMobile(h), 1);
}

// ---------------------------------------------------------------------------
// Calls from two threads on one handle take turns.

TEST_F(LibraryTest, CallsFromTwoThreadsOnOneHandleDoNotInterleave) {
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    std::atomic<int> failures{0};
    // Each thread makes 40 rounds of two calls. The replies to these calls differ, so one that
    // reached the wrong caller would make a call fail and be counted.
    const auto work = [&] {
        for (int i = 0; i < 40; ++i) {
            SensorData data{};
            if (WPingMobile(h) != 1 || WGetSensorData(h, &data) != 1)
                ++failures;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << lastText();
    // 2 x 40 pings, no more: the calls waited for each other, and none was sent again to get
    // through.
    EXPECT_EQ(peer_->count(Command::Ping), 80);
}

// ---------------------------------------------------------------------------
// Which device a port index reaches: WComPortDevice, ports.conf, discovery.

std::size_t openDescriptors() {
    // The listing of the folder needs a descriptor itself and counts it. That adds the same one to
    // both counts, so comparing two results still shows a descriptor left open.
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// What WComPortDevice writes for index, and its result; the buffer starts
// full of other bytes, so that a text left unterminated shows.
std::pair<int32_t, std::string> portDevice(int32_t index) {
    char text[ZdkTextSize];
    std::memset(text, 'x', sizeof text);
    const int32_t result = WComPortDevice(index, text);
    // The search for the end stops at the buffer's size, so an unterminated text comes back as a
    // long run of x and is not read past the buffer.
    return {result, std::string(text, ::strnlen(text, sizeof text))};
}

TEST_F(LibraryTest, PortDeviceNamesWhatThePatternReachesAndOpensNothing) {
    // Taken before the first question, so that an open made just to find the name, and then
    // forgotten, would show as one more descriptor.
    const std::size_t descriptors = openDescriptors();
    EXPECT_EQ(portDevice(0), std::make_pair(1, dir_.file("tty0")));
    EXPECT_EQ(portDevice(7), std::make_pair(1, dir_.file("tty7"))) << "no such device: named";
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(std::filesystem::is_empty(lockDir_)) << "no lock: nothing was opened";
    // The port it names is free, and while it is open it is still named:
    // the device it reached, even when the mapping has changed since.
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    EXPECT_EQ(portDevice(0), std::make_pair(1, dir_.file("tty0")));
    EXPECT_EQ(WPingMobile(h), 1);
    // Copied into a string, because the pointer from getenv may no longer be good after the setenv
    // that follows.
    const std::string pattern = std::getenv("ZDK95EG_PORTS");
    ::setenv("ZDK95EG_PORTS", dir_.file("other%d").c_str(), 1);
    EXPECT_EQ(portDevice(0), std::make_pair(1, dir_.file("tty0"))) << "the open port's";
    EXPECT_EQ(portDevice(1), std::make_pair(1, dir_.file("other1"))) << "not open: the mapping";
    EXPECT_EQ(WComClose(h), 1);
    EXPECT_EQ(portDevice(0), std::make_pair(1, dir_.file("other0"))) << "closed: the mapping";
    ::setenv("ZDK95EG_PORTS", pattern.c_str(), 1);

    EXPECT_EQ(portDevice(-1), std::make_pair(0, std::string()));
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadPortIndex));
    // The smallest number there is: turning it into a positive one or counting down from it would
    // overflow, so it has to be turned down like -1.
    EXPECT_EQ(portDevice(INT32_MIN), std::make_pair(0, std::string()));
    EXPECT_EQ(WComPortDevice(0, nullptr), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadArgument));

    // The folder's name has 301 characters, a slash and 300 letters, so the full path does not
    // fit. The call still succeeds and gives the first 256 characters, terminated.
    const std::string longFolder = "/" + std::string(300, 'd');
    ::setenv("ZDK95EG_PORTS", (longFolder + "/tty%d").c_str(), 1);
    EXPECT_EQ(portDevice(0), std::make_pair(1, longFolder.substr(0, 256))) << "cut to fit";
    ::setenv("ZDK95EG_PORTS", "/dev/tty%s", 1);
    EXPECT_EQ(portDevice(0), std::make_pair(0, std::string()));
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadPortPattern));
}

// Without ZDK95EG_PORTS: the user's ports.conf under a configuration folder of
// the test's own, and a system root (for /etc and discovery) of its own.
class PortMappingLibraryTest : public LibraryTest {
  protected:
    // The base has to run first, since the paths below lie in its scratch folder. It also sets
    // ZDK95EG_PORTS, which wins over the other sources and is therefore removed again here.
    void SetUp() override {
        LibraryTest::SetUp();
        for (const char *name : {"XDG_CONFIG_HOME", "ZDK95EG_SYSROOT"}) {
            const char *value = std::getenv(name);
            // An optional keeps a variable that was not set apart from one set to an empty text,
            // so TearDown can restore either.
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value)
                                                       : std::nullopt);
        }
        ::unsetenv("ZDK95EG_PORTS");
        ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        ::setenv("ZDK95EG_SYSROOT", dir_.file("root").c_str(), 1);
        std::filesystem::create_directories(dir_.file("config/zdk95eg"));
        // The folder exists but is empty, so discovery finds no port until a test puts one there,
        // and never the machine's real ones.
        std::filesystem::create_directories(dir_.file("root/dev"));
    }
    void TearDown() override {
        LibraryTest::TearDown();
        // The base closes the handles first, while the mapping they were opened with is still in
        // force. After that the two variables get back their old values, or are removed if they
        // had none.
        for (const auto &[name, value] : saved_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    std::string portsConf() const { return dir_.file("config/zdk95eg/ports.conf"); }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PortMappingLibraryTest, OpensThePortThatPortsConfLists) {
    const std::string missing = dir_.file("missing-adapter");
    // The comment line does not count, so index 0 is the missing adapter and index 1 the phone.
    // Texts for the user count from 1: index 1 appears as port 2 in the trace below, and index 2
    // as port 3 in the error.
    std::ofstream(portsConf()) << "# the bench\n" << missing << "\n" << peer_->linkPath() << "\n";

    EXPECT_EQ(portDevice(1), std::make_pair(1, peer_->linkPath()));
    const int32_t h = open(1);
    ASSERT_GT(h, 0) << lastText();
    EXPECT_EQ(WPingMobile(h), 1) << lastText();
    const std::string trace = dir_.file("trace.log");
    ASSERT_EQ(WComStartDebugging(h, trace.c_str()), 1) << lastText();
    EXPECT_NE(readFile(trace).find("trace started on " + peer_->linkPath() + " (port 2 from " +
                                   portsConf() + ")"),
              std::string::npos)
        << readFile(trace);

    // The first entry is in the list but its device is not there. The open must fail with that
    // name and not move on to the next entry, or the indexes would shift with what is plugged in.
    EXPECT_EQ(open(0), -1);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::DeviceMissing));
    EXPECT_NE(lastText().find(missing), std::string::npos) << lastText();
    EXPECT_EQ(portDevice(2), std::make_pair(0, std::string()));
    EXPECT_EQ(open(2), -1);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::DeviceMissing));
    EXPECT_NE(lastText().find("Port 3 is not in " + portsConf()), std::string::npos) << lastText();

    // A malformed file is refused, not passed over.
    std::ofstream(portsConf()) << peer_->linkPath() << "\n" << dir_.file("tty%d") << "\n";
    // The first line alone would be good for index 0. Because of the second, a pattern next to a
    // plain entry, the whole file is refused, and the text gives the number of that line.
    EXPECT_EQ(portDevice(0), std::make_pair(0, std::string()));
    EXPECT_EQ(open(0), -1);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadPortPattern));
    EXPECT_NE(lastText().find(portsConf() + " line 2"), std::string::npos) << lastText();

    // A pattern line names any index; the variable, when set, wins.
    std::ofstream(portsConf()) << dir_.file("tty%d") << "\n";
    EXPECT_EQ(portDevice(9), std::make_pair(1, dir_.file("tty9")));
    ::setenv("ZDK95EG_PORTS", "/dev/ttyUSB%d", 1);
    EXPECT_EQ(portDevice(9), std::make_pair(1, std::string("/dev/ttyUSB9")));
    // The open port keeps its device whatever the mapping says now.
    EXPECT_EQ(WPingMobile(h), 1) << lastText();
}

// A USB adapter found by its by-id name is opened under that name, and after
// it was pulled out and plugged in again it is reached through the same handle.
TEST_F(PortMappingLibraryTest, DiscoveredAdapterIsReopenedUnderItsByIdName) {
    const std::string byId =
        dir_.file("root/dev/serial/by-id/usb-Vostrel_Test_Cable_0042-if00-port0");
    std::filesystem::create_directories(dir_.file("root/dev/serial/by-id"));
    // Two links in a row: the by-id name leads to tty0, and tty0 to the terminal. When the phone
    // is unplugged the by-id link stays, and it leads somewhere again after the replug.
    std::filesystem::create_symlink(peer_->linkPath(), byId);
    std::ofstream(dir_.file("root/dev/ttyS0")).put('\0');
    std::filesystem::create_directories(dir_.file("root/sys/class/tty/ttyS0"));
    std::ofstream(dir_.file("root/sys/class/tty/ttyS0/type")) << "0\n";

    EXPECT_EQ(portDevice(0), std::make_pair(1, byId));
    EXPECT_EQ(portDevice(1), std::make_pair(0, std::string())) << "ttyS0 has no UART";
    const int32_t h = openOk();
    ASSERT_GT(h, 0);
    const std::string trace = dir_.file("trace.log");
    ASSERT_EQ(WComStartDebugging(h, trace.c_str()), 1) << lastText();
    EXPECT_NE(readFile(trace).find("trace started on " + byId + " (port 1, found by discovery)"),
              std::string::npos)
        << readFile(trace);
    ASSERT_EQ(WPingMobile(h), 1);

    peer_->hangUp();
    EXPECT_EQ(WPingMobile(h), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::PhoneLost)) << lastText();
    replug();
    EXPECT_EQ(WPingMobile(h), 1) << lastText();
    // The reopen goes by the by-id name and not by the terminal found the first time, because a
    // device that is plugged in again may come back under another number.
    EXPECT_NE(readFile(trace).find("line reopened: " + byId), std::string::npos) << readFile(trace);
}

// Where the mapping comes from, as vostrel ports tells it.
TEST_F(PortMappingLibraryTest, PortSourceSaysWhichSourceDecides) {
    // Fills the buffer beforehand and reads it with a limit, as portDevice does, so a missing
    // terminator shows in the comparison.
    const auto source = [] {
        char text[ZdkTextSize];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(WComPortSource(text), 1);
        return std::string(text, ::strnlen(text, sizeof text));
    };
    EXPECT_EQ(source(), "discovery");
    // The sources are added from the weakest to the strongest: discovery, then the file, then the
    // variable. Each is left in place when the next is added, so the answers show which one wins.
    std::ofstream(portsConf()) << "# nothing chosen yet\n";
    EXPECT_EQ(source(), "discovery") << "a file without entries is passed over";
    std::ofstream(portsConf()) << peer_->linkPath() << "\n";
    EXPECT_EQ(source(), portsConf());
    std::ofstream(portsConf()) << "/dev/tty%s\n";
    EXPECT_EQ(source(), portsConf()) << "a file that cannot be used still decides";
    ::setenv("ZDK95EG_PORTS", "/dev/ttyUSB%d", 1);
    EXPECT_EQ(source(), "ZDK95EG_PORTS");
    EXPECT_EQ(WComPortSource(nullptr), 0);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::BadArgument));
}

TEST_F(PortMappingLibraryTest, NoSerialDeviceFoundFailsTheOpenWithAdvice) {
    EXPECT_EQ(portDevice(0), std::make_pair(0, std::string()));
    EXPECT_EQ(open(0), -1);
    EXPECT_EQ(WComGetLastError(), code(ErrorCode::DeviceMissing));
    // Taken once, right after the failed open, so the checks below all look at the same text.
    const std::string text = lastText();
    EXPECT_NE(text.find("No serial device found"), std::string::npos) << text;
    EXPECT_NE(text.find("ls "), std::string::npos) << text;
    // The advice is longer than other error texts, so its length is checked too: it has to fit the
    // buffer that callers pass.
    EXPECT_LT(text.size(), ZdkTextSize);
}

} // namespace
