// The fault matrix: the whole tool in this process with the real library and
// the emulator, and one fault at one protocol step of connecting, polling,
// Read Phone, Write Phone or Exit. Each row checks that the window drops the
// phone back to "--", keeps the fields, shows exactly the boxes that failure
// earns, reconnects once the phone is back, leaves the phone's store and a
// saved block file whole, and that Exit still ends the program with 0.
#include "emulated_phone.h"
#include "phone_blocks.h"
#include "tests/ui/form_controls.h"
#include "tool_script.h"
#include "ui/form_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vostrel::e2e {
namespace {

using vostrel::testing::controlsOf;

// Where the fault lands.
enum class Phase { Connect, Poll, ReadPhone, WritePhone, Exit };
// What happens there.
enum class Fault {
    Unplug,      // the phone unplugs instead of answering (--unplug-on)
    Kill,        // the emulator SIGKILLs itself instead of answering (--die-on)
    PortRemoved, // while polling: the emulator killed and its link deleted, then both back
    Garbage,     // noise before every reply, and an unplug instead of a poll
};

struct Box {
    const char *text;
    const char *logLine;
};
constexpr Box NoBox{nullptr, nullptr};
constexpr Box QueryBox{"Error: Unable to read Eelite BlockId=67 info",
                       "Eelite BlockId=67 version read Error!!!\n"};
constexpr Box ReadBox{"Error: Unable to read Eelite BlockId=67",
                      "Eelite BlockId=67 read Error!!!\n"};
constexpr Box EraseBox{"Error: Unable to erase Eelite block", "Eelite erase error!!!\n"};
constexpr Box WriteBox{"Error: Unable to write Eelite block. The phone's block 67 may now be "
                       "erased; the fields keep the values to write: press Write Phone when the "
                       "phone is back.",
                       "Eelite block write error!!!\n"};
constexpr Box VerifyBox{"Error: Eelite block verify failed: the phone holds other values than "
                        "those written",
                        "Eelite block verify error!!!\n"};
constexpr Box ReadBackBox{"Error: Unable to read back the Eelite block after writing it: the "
                          "phone holds either the values written or the block it had before.",
                          "Eelite block read-back error!!!\n"};
// What the phone that comes back after an interrupted write says.
const char *const PendingText = "Error: The last Write Phone to this phone did not finish: the "
                                "fields keep the values meant for it; press Write Phone to finish "
                                "it.";

struct FaultRow {
    const char *name;
    Fault fault;
    Phase phase;
    const char *request; // CMD:N of the emulator's trigger; empty for none
    Box box;             // the one box the failure shows, if any
    // Kill rows: before the phone comes back, a stranger takes the number of
    // the terminal that died, as the next program to open one on the machine
    // does (another test's phone, say).
    bool numberReused = false;
};

// Names the row in test output instead of its bytes.
void PrintTo(const FaultRow &row, std::ostream *out) {
    *out << row.name;
}

// Request counts from a fresh emulator: connecting makes the first service-mode
// entry, ping, identity calls, block query and read; polling then pings (2, 3,
// ...) and reads sensors; Read Phone and Write Phone make the second query;
// Exit makes the one switch-off.
const FaultRow Rows[] = {
    {"UnplugAtServiceMode", Fault::Unplug, Phase::Connect, "enter-service-mode:1", NoBox},
    {"UnplugAtFirstPing", Fault::Unplug, Phase::Connect, "ping:1", NoBox},
    {"UnplugAtHardwareId", Fault::Unplug, Phase::Connect, "get-hardware-id:1", QueryBox},
    {"UnplugAtMobileInformation", Fault::Unplug, Phase::Connect, "get-mobile-information:1",
     QueryBox},
    {"UnplugAtFlashSerial", Fault::Unplug, Phase::Connect, "get-flash-serial:1", QueryBox},
    {"UnplugAtConnectBlockInfo", Fault::Unplug, Phase::Connect, "eelite-block-info:1", QueryBox},
    {"UnplugAtConnectBlockRead", Fault::Unplug, Phase::Connect, "eelite-block-read:1", ReadBox},
    {"UnplugAtPollPing", Fault::Unplug, Phase::Poll, "ping:2", NoBox},
    {"UnplugAtSensorRead", Fault::Unplug, Phase::Poll, "get-sensor-data:1", NoBox},
    {"UnplugAtReadPhoneInfo", Fault::Unplug, Phase::ReadPhone, "eelite-block-info:2", QueryBox},
    {"UnplugAtReadPhoneRead", Fault::Unplug, Phase::ReadPhone, "eelite-block-read:2", ReadBox},
    {"UnplugAtWritePhoneInfo", Fault::Unplug, Phase::WritePhone, "eelite-block-info:2", QueryBox},
    {"UnplugAtWritePhoneErase", Fault::Unplug, Phase::WritePhone, "eelite-block-erase:1", EraseBox},
    {"UnplugAtWritePhoneWrite", Fault::Unplug, Phase::WritePhone, "eelite-block-write:1", WriteBox},
    {"KillAtServiceMode", Fault::Kill, Phase::Connect, "enter-service-mode:1", NoBox},
    {"KillAtFirstPing", Fault::Kill, Phase::Connect, "ping:1", NoBox},
    {"KillAtHardwareId", Fault::Kill, Phase::Connect, "get-hardware-id:1", QueryBox},
    {"KillAtMobileInformation", Fault::Kill, Phase::Connect, "get-mobile-information:1", QueryBox},
    {"KillAtFlashSerial", Fault::Kill, Phase::Connect, "get-flash-serial:1", QueryBox},
    {"KillAtConnectBlockInfo", Fault::Kill, Phase::Connect, "eelite-block-info:1", QueryBox},
    {"KillAtConnectBlockRead", Fault::Kill, Phase::Connect, "eelite-block-read:1", ReadBox},
    {"KillAtPollPing", Fault::Kill, Phase::Poll, "ping:2", NoBox},
    {"KillAtSensorRead", Fault::Kill, Phase::Poll, "get-sensor-data:1", NoBox},
    {"KillAtReadPhoneInfo", Fault::Kill, Phase::ReadPhone, "eelite-block-info:2", QueryBox},
    {"KillAtReadPhoneRead", Fault::Kill, Phase::ReadPhone, "eelite-block-read:2", ReadBox},
    {"KillAtWritePhoneInfo", Fault::Kill, Phase::WritePhone, "eelite-block-info:2", QueryBox},
    {"KillAtWritePhoneErase", Fault::Kill, Phase::WritePhone, "eelite-block-erase:1", EraseBox},
    {"KillAtWritePhoneWrite", Fault::Kill, Phase::WritePhone, "eelite-block-write:1", WriteBox},
    // The read-back of the write: the connect-time read is the first read. A
    // read-back that fails is no mismatch: the phone holds either block.
    {"UnplugAtWritePhoneReadBack", Fault::Unplug, Phase::WritePhone, "eelite-block-read:2",
     ReadBackBox},
    {"KillAtWritePhoneReadBack", Fault::Kill, Phase::WritePhone, "eelite-block-read:2",
     ReadBackBox},
    {"KillAtPollPingNumberReused", Fault::Kill, Phase::Poll, "ping:2", NoBox, true},
    {"KillAtReadPhoneReadNumberReused", Fault::Kill, Phase::ReadPhone, "eelite-block-read:2",
     ReadBox, true},
    {"KillAtWritePhoneWriteNumberReused", Fault::Kill, Phase::WritePhone, "eelite-block-write:1",
     WriteBox, true},
    {"UnplugAtExitMobileOff", Fault::Unplug, Phase::Exit, "mobile-off:1", NoBox},
    {"KillAtExitMobileOff", Fault::Kill, Phase::Exit, "mobile-off:1", NoBox},
    {"PortRemovedWhilePolling", Fault::PortRemoved, Phase::Poll, "", NoBox},
    {"GarbageThenUnplugAtPoll", Fault::Garbage, Phase::WritePhone, "ping:6", NoBox},
};

bool pathPresent(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Opens pseudo-terminals until it holds the one named, as a program that opens
// a terminal after a phone died gets that phone's freed number. It answers
// nothing and never hangs up.
class TerminalTaker {
  public:
    TerminalTaker() = default;
    ~TerminalTaker() {
        if (held_ >= 0)
            ::close(held_);
    }
    TerminalTaker(const TerminalTaker &) = delete;
    TerminalTaker &operator=(const TerminalTaker &) = delete;

    // False when another process took the number first: the tool then meets
    // that one's terminal instead, which tests the same.
    bool take(const std::string &terminal) {
        std::vector<int> others;
        for (int i = 0; i < 256 && held_ < 0; ++i) {
            const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                break;
            char name[64];
            if (::grantpt(fd) == 0 && ::unlockpt(fd) == 0 &&
                ::ptsname_r(fd, name, sizeof name) == 0 && terminal == name)
                held_ = fd;
            else
                others.push_back(fd);
        }
        for (const int fd : others)
            ::close(fd);
        return held_ >= 0;
    }

  private:
    int held_ = -1;
};

class FaultMatrix : public ::testing::TestWithParam<FaultRow> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        writeWholeFile(folder.file("phone-store"), storeText(OldBlockHex));
        writeWholeFile(folder.file("vostreltool.ini"), "[Common]\n"
                                                       "ComNumber=2\n"
                                                       "BaudRate=57600\n"
                                                       "InitServiceModeDelay=2\n"
                                                       "SensorsUpdateDelay=1\n"
                                                       "WorkMode=1\n"
                                                       "[Debug]\n"
                                                       "DoTrace=Yes\n");
        ::setenv("ZDK95EG_PORTS", folder.file("tty%d").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt's own file dialog, which the script answers, not a desktop's.
        ::setenv("QT_QPA_PLATFORMTHEME", "generic", 1);
        // Backups in the test's own folder.
        ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
        // The window's kept place in the test's own folder.
        ::setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
        const std::string runtimeDir = folder.file("runtime");
        ASSERT_EQ(::mkdir(runtimeDir.c_str(), 0700), 0);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    }

    TempFolder folder;
};

TEST_P(FaultMatrix, DropsToIdleKeepsDataAndReconnects) {
    const FaultRow &row = GetParam();
    const std::string request = row.request;
    std::vector<std::string> faultOptions{"--seed", "7"};
    if (row.fault == Fault::Unplug || row.fault == Fault::Garbage)
        faultOptions.insert(faultOptions.end(), {"--unplug-on", request});
    if (row.fault == Fault::Kill)
        faultOptions.insert(faultOptions.end(), {"--die-on", request});
    if (row.fault == Fault::Garbage)
        faultOptions.insert(faultOptions.end(), {"--garbage", "24"});

    std::optional<EmulatedPhone> phone;
    phone.emplace(folder.path(), faultOptions);
    ASSERT_TRUE(phone->running()) << phone->error();
    const std::string terminal = phone->terminalPath();
    TerminalTaker stranger;
    std::size_t traceAtTake = 0;
    const std::string link = phone->linkPath();
    const std::string store = phone->storePath();
    // The name the save dialog offers first, in the current folder.
    const std::string savedFile = folder.file("Current.blk");

    // The fields as they must stand when the phone is gone.
    std::vector<std::string> fieldsAtFault(10, "0");
    bool storeAlwaysWhole = true;
    const auto storeWhole = [&] {
        const auto block = storedBlockHex(store);
        const bool known = block && (*block == OldBlockHex || *block == NewBlockHex ||
                                     (row.phase == Phase::WritePhone && *block == ErasedBlockHex));
        storeAlwaysWhole = storeAlwaysWhole && known;
        return known;
    };

    // What the phone holds once the fault has struck: a write that never got
    // its answer stored nothing after its erase; the garbage row's write went
    // through, and so did a write whose read-back was lost.
    const bool readBack = row.phase == Phase::WritePhone && request == "eelite-block-read:2";
    const std::string heldAtFault = row.fault == Fault::Garbage || readBack       ? NewBlockHex
                                    : request.rfind("eelite-block-write", 0) == 0 ? ErasedBlockHex
                                                                                  : OldBlockHex;
    // From the erase on, a write that did not finish keeps its values: the
    // phone that comes back does not replace them, and says so.
    const bool pending =
        row.phase == Phase::WritePhone && (request.rfind("eelite-block-erase", 0) == 0 ||
                                           request.rfind("eelite-block-write", 0) == 0 || readBack);

    Script script;
    script.acceptBoxes = true;
    script.endWithExitButton = true;
    script.fileToChoose = savedFile;
    std::vector<Step> &steps = script.steps;

    const auto connectedWith = [&](const std::vector<std::string> &words, bool withReadings) {
        return [&, words, withReadings] {
            return identityShown() && fieldTexts() == words &&
                   (!withReadings || text(controlsOf(*FormMain).VBattMiddleStText) != "--");
        };
    };

    if (row.phase != Phase::Connect) {
        // Polling rows fault on the first poll, so they cannot wait for readings.
        steps.push_back(
            {"connected with the stored block", connectedWith(OldWords, row.phase != Phase::Poll)});
    }
    if (row.phase == Phase::WritePhone) {
        steps.back().then = [] { later([] { controlsOf(*FormMain).WriteFileButton->click(); }); };
        steps.push_back({"block file saved",
                         [&] { return readWholeFile(savedFile) == bytesFromHex(OldBlockHex); },
                         [&] {
                             for (int i = 0; i < 10; ++i)
                                 controlsOf(*FormMain).field(i)->setText(
                                     QString::fromStdString(NewWords[i]));
                             fieldsAtFault = NewWords;
                             later([] { controlsOf(*FormMain).WriteButton->click(); });
                         }});
    }
    if (row.phase == Phase::ReadPhone) {
        steps.back().then = [&] {
            fieldsAtFault = OldWords;
            later([] { controlsOf(*FormMain).ReadButton->click(); });
        };
    }
    if (row.phase == Phase::Poll)
        steps.back().then = [&] { fieldsAtFault = OldWords; };

    if (row.fault == Fault::Garbage) {
        // Noise before every reply does not stop Write Phone.
        steps.push_back({"the write under noise reached the store",
                         [&] { return storedBlockHex(store) == NewBlockHex; }});
    }
    // Exit rows end at Exit itself, which switches the phone off.
    if (row.phase != Phase::Exit) {
        if (row.fault == Fault::PortRemoved) {
            steps.back().then = [&] {
                fieldsAtFault = OldWords;
                phone->kill();
                std::filesystem::remove(link);
            };
        } else if (row.fault == Fault::Kill) {
            steps.push_back({"the emulator killed itself",
                             [&] { return phone->hasEnded() && phone->endSignal() == SIGKILL; }});
        } else {
            steps.push_back({"the phone unplugged itself", [&] { return !pathPresent(link); }});
        }

        steps.push_back({"the display drops back to \"--\"",
                         [] { return displayCleared() && FormMain->MobileConnected.load() == 0; },
                         [&] {
                             EXPECT_EQ(fieldTexts(), fieldsAtFault);
                             EXPECT_TRUE(storeWhole());
                             EXPECT_EQ(storedBlockHex(store), heldAtFault);
                         }});
        if (row.fault == Fault::PortRemoved) {
            // With no device at all the worker keeps cycling, each attempt failing.
            steps.push_back({"the worker keeps trying without the port", [] {
                                 return controlsOf(*FormMain).ConnectProgressBar->value() >= 3 &&
                                        FormMain->InitThreadActive.load() == 1;
                             }});
        }
        if (row.numberReused) {
            steps.back().then = [prev = steps.back().then, &stranger, &terminal, &traceAtTake,
                                 &folder = folder] {
                prev();
                // The tool has closed the dead line by now, so its number is free.
                if (!stranger.take(terminal))
                    std::fprintf(stderr, "%s was taken by another process first\n",
                                 terminal.c_str());
                traceAtTake = readWholeFile(folder.file("trace.log")).size();
            };
            // The phone stays away until the tool has looked for it again, so a
            // link that led to the stranger would be followed.
            steps.push_back({"the tool looked for its line again", [&] {
                                 const std::string trace = readWholeFile(folder.file("trace.log"));
                                 const std::string since =
                                     trace.substr(std::min(traceAtTake, trace.size()));
                                 return since.find("-- reopen failed") != std::string::npos ||
                                        since.find("-- line reopened") != std::string::npos;
                             }});
        }
        steps.back().then = [prev = steps.back().then, &row, &phone, &folder = folder] {
            if (prev)
                prev();
            if (row.fault == Fault::Unplug || row.fault == Fault::Garbage)
                phone->togglePlug();
            else
                phone.emplace(folder.path(), std::vector<std::string>{"--seed", "8"});
        };

        // After the reconnection the fields show what the phone now holds.
        steps.push_back(
            {"reconnected with the phone's block",
             [&] {
                 const auto block = storedBlockHex(store);
                 return block && identityShown() && pathPresent(link) &&
                        fieldTexts() == (pending ? NewWords : wordTexts(bytesFromHex(*block))) &&
                        text(controlsOf(*FormMain).VBattMiddleStText) != "--";
             },
             [&] {
                 EXPECT_TRUE(storeWhole());
                 // The emulator's own identity, not what a failed call left.
                 EXPECT_EQ(text(controlsOf(*FormMain).MobileHWIdStText), "0x12ab34");
                 EXPECT_EQ(text(controlsOf(*FormMain).DescriptionStText), "4098, Talpa T120");
                 if (row.phase == Phase::WritePhone) {
                     for (int i = 0; i < 10; ++i)
                         controlsOf(*FormMain).field(i)->setText(
                             QString::fromStdString(NewWords[i]));
                     later([] { controlsOf(*FormMain).WriteButton->click(); });
                 }
             },
             std::chrono::seconds(60)});
        if (row.phase == Phase::WritePhone) {
            steps.push_back({"Write Phone works again", [&] {
                                 return storedBlockHex(store) == NewBlockHex &&
                                        !controlsOf(*FormMain).ConnectLabel->isVisible();
                             }});
        }
    }

    runWholeScript(script);

    std::vector<std::string> expectedBoxes;
    if (row.box.text != nullptr)
        expectedBoxes.push_back(row.box.text);
    if (pending)
        expectedBoxes.push_back(PendingText);
    EXPECT_EQ(script.boxTexts, expectedBoxes);
    if (row.phase == Phase::WritePhone) {
        // The phone's block as it was before the write is kept as a backup.
        bool kept = false;
        const std::string phoneBackups = folder.file("data/vostreltool/backups/0x12ab34");
        std::error_code none;
        for (const auto &entry : std::filesystem::directory_iterator(phoneBackups, none))
            kept = kept || (entry.path().string().find("-read.blk") != std::string::npos &&
                            readWholeFile(entry.path().string()) == bytesFromHex(OldBlockHex));
        EXPECT_TRUE(kept) << "no -read backup of the block before the write in " << phoneBackups;
    }
    const std::string log = readWholeFile(folder.file("output.log"));
    for (const Box &box : {QueryBox, ReadBox, EraseBox, WriteBox, VerifyBox, ReadBackBox}) {
        SCOPED_TRACE(box.logLine);
        const bool expected =
            row.box.logLine != nullptr && std::string(box.logLine) == row.box.logLine;
        EXPECT_EQ(log.find(box.logLine) != std::string::npos, expected) << log;
    }
    EXPECT_TRUE(storeWhole());
    EXPECT_TRUE(storeAlwaysWhole);
    if (row.phase == Phase::WritePhone) {
        EXPECT_EQ(readWholeFile(savedFile), bytesFromHex(OldBlockHex));
    }
    if (row.phase == Phase::Exit && row.fault == Fault::Kill) {
        EXPECT_TRUE(phone->hasEnded());
        EXPECT_EQ(phone->endSignal(), SIGKILL);
    } else {
        // Exit's switch-off reached the phone, which unplugged instead of answering.
        if (row.phase == Phase::Exit) {
            EXPECT_FALSE(pathPresent(link));
        }
        // The emulator still runs (plugged in or not) and ends cleanly.
        EXPECT_EQ(phone->stop(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(Rows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vostrel::e2e
