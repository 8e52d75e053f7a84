// The ways a phone's calibration used to be lost or misplaced, each through
// both front ends with the real library and the emulator: a write that goes
// ahead when nothing can be saved, a write of a block that was never read, a
// pending write given to another phone when neither gives its serial, and a
// write killed half-way that the next start knows nothing of. The window runs
// in this process (or in a forked copy of it, to be killed); vostrel as a
// child. As root, the program has a mount namespace of its own (see main),
// for a full file system under the tools' data folder.
#include "emulated_phone.h"
#include "phone_blocks.h"
#include "tests/support/child_process.h"
#include "tests/support/mounts.h"
#include "tests/ui/form_controls.h"
#include "tool_script.h"
#include "ui/form_main.h"
#include "vostrel_process.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vostrel::e2e {
namespace {

using vostrel::testing::controlsOf;
using Clock = std::chrono::steady_clock;

enum class FrontEnd { Window, Vostrel };

const char *const PendingBox = "Error: The last Write Phone to this phone did not finish: the "
                               "fields keep the values meant for it; press Write Phone to finish "
                               "it.";
const char *const ReadBox = "Error: Unable to read Eelite BlockId=67";

class CalibrationLoss : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        writeWholeFile(folder.file("phone-store"), storeText(OldBlockHex));
        writeWholeFile(folder.file("vostreltool.ini"), "[Common]\n"
                                                       "ComNumber=2\n"
                                                       "InitServiceModeDelay=2\n"
                                                       "SensorsUpdateDelay=1\n"
                                                       "[Debug]\n"
                                                       "DoTrace=Yes\n");
        writeWholeFile(folder.file("new.blk"), bytesFromHex(NewBlockHex));
        ::setenv("ZDK95EG_PORTS", folder.file("tty%d").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_QPA_PLATFORMTHEME", "generic", 1);
        ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        const std::string runtimeDir = folder.file("runtime");
        ASSERT_EQ(::mkdir(runtimeDir.c_str(), 0700), 0);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    }

    // vostrel in the test's folder, which reaches the phone by the settings.
    VostrelResult vostrel(std::vector<std::string> arguments) {
        VostrelCall call;
        call.program = VST_VOSTREL_PATH;
        call.arguments = std::move(arguments);
        call.folder = folder.path();
        return runVostrel(call);
    }
    std::string store() const { return folder.file("phone-store"); }
    bool eraseSent() const {
        return readWholeFile(folder.file("trace.log")).find("EELITE_BLOCK_ERASE request") !=
               std::string::npos;
    }
    // Waits (a hang guard only) until the emulator has logged what.
    bool emulatorLogged(const std::string &what) const {
        const auto guard = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < guard) {
            if (readWholeFile(folder.file("emulator.log")).find(what) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TempFolder folder;
};

// A phone identified and the phone buttons enabled, whether or not it gave
// its serial (the identity shows "--" where it did not).
bool phoneConnected() {
    return FormMain->MobileConnected.load() == 1 && controlsOf(*FormMain).ReadButton->isEnabled();
}

// The window's steps up to a write of NewWords: connected with the phone's
// block, the fields typed, then Write Phone.
void connectTypeAndWrite(Script &script, const std::vector<std::string> &connectedWith,
                         const std::function<void()> &write) {
    script.steps.push_back(
        {"connected", [connectedWith] { return phoneConnected() && fieldTexts() == connectedWith; },
         [write] {
             for (int i = 0; i < 10; ++i)
                 controlsOf(*FormMain).field(i)->setText(QString::fromStdString(NewWords[i]));
             later(write);
         }});
}

void clickWrite() {
    controlsOf(*FormMain).WriteButton->click();
}

void pressWriteKeys() {
    // Shortcuts go to the active window.
    QApplication::setActiveWindow(FormMain->window());
    QTest::keyClick(FormMain->window(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
}

bool anyBoxHas(const Script &script, const std::string &text) {
    for (const std::string &box : script.boxTexts)
        if (box.find(text) != std::string::npos)
            return true;
    return false;
}

// The mark in the status bar that the phone's block may be erased, or none
// when the window has no such mark.
std::optional<std::string> lastingMark() {
    const QLabel *mark = FormMain->window()->findChild<QLabel *>(QStringLiteral("LastingMark"));
    if (mark == nullptr)
        return std::nullopt;
    return mark->isVisible() ? mark->text().toStdString() : std::string();
}

void PrintTo(FrontEnd frontEnd, std::ostream *out) {
    *out << (frontEnd == FrontEnd::Window ? "Window" : "Vostrel");
}

class JournalOnAFullDisk : public CalibrationLoss,
                           public ::testing::WithParamInterface<FrontEnd> {};

// With the data folder (the journal and the backups) on a full file system,
// Write Phone and write-block are refused with the reason, and the phone is
// not touched.
TEST_P(JournalOnAFullDisk, NothingIsErased) {
    ASSERT_TRUE(vsttest::canMount()) << "a full file system needs root (CI runs as root)";
    std::filesystem::create_directory(folder.file("data"));
    std::string why;
    std::optional<vsttest::Mounted> full =
        vsttest::Mounted::tmpfs(folder.file("data"), 64 * 1024, why);
    ASSERT_TRUE(full) << why;
    vsttest::fillFileSystem(folder.file("data"));
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();

    if (GetParam() == FrontEnd::Vostrel) {
        const VostrelResult written = vostrel({"write-block", "new.blk"});
        EXPECT_EQ(written.exitCode, 1) << written.err;
        EXPECT_NE(written.err.find("the disk is full"), std::string::npos) << written.err;
        EXPECT_NE(written.err.find("nothing was sent to the phone"), std::string::npos)
            << written.err;
    } else {
        Script script;
        script.acceptBoxes = true;
        script.endWithExitButton = true;
        connectTypeAndWrite(script, OldWords, clickWrite);
        script.steps.push_back(
            {"the write refused",
             [&script] { return anyBoxHas(script, "nothing was sent to the phone"); },
             [] { EXPECT_EQ(fieldTexts(), NewWords) << "the typed values stay"; }});
        runWholeScript(script);
        EXPECT_TRUE(anyBoxHas(script, "the disk is full"));
    }
    EXPECT_EQ(storedBlockHex(store()), OldBlockHex);
    EXPECT_FALSE(eraseSent());
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, JournalOnAFullDisk,
                         ::testing::Values(FrontEnd::Window, FrontEnd::Vostrel),
                         [](const auto &info) {
                             return info.param == FrontEnd::Window ? "Window" : "Vostrel";
                         });

// The phone's block cannot be read: Write Phone (here its keys) asks first,
// with No the default, and writes only after a Yes; write-block writes only
// with --without-backup.
TEST_F(CalibrationLoss, AfterAFailedReadNothingIsWrittenUnlessAskedFor) {
    EmulatedPhone phone(folder.path(), {"--fail-read"});
    ASSERT_TRUE(phone.running()) << phone.error();

    const VostrelResult refused = vostrel({"write-block", "new.blk"});
    EXPECT_EQ(refused.exitCode, 5) << refused.err;
    EXPECT_NE(refused.err.find("--without-backup"), std::string::npos) << refused.err;
    EXPECT_EQ(storedBlockHex(store()), OldBlockHex);
    EXPECT_FALSE(eraseSent());

    Script script;
    script.acceptBoxes = true;
    script.endWithExitButton = true;
    script.answers = {false, true};
    // The connect-time read failed: the fields keep their start values.
    connectTypeAndWrite(script, std::vector<std::string>(10, "0"), pressWriteKeys);
    script.steps.push_back({"asked, and No", [&script] { return script.answers.size() == 1; },
                            [this] {
                                EXPECT_EQ(storedBlockHex(store()), OldBlockHex);
                                EXPECT_FALSE(eraseSent());
                                later(pressWriteKeys);
                            }});
    script.steps.push_back({"asked again, and Yes: written", [this, &script] {
                                return script.answers.empty() &&
                                       storedBlockHex(store()) == NewBlockHex;
                            }});
    runWholeScript(script);
    ASSERT_GE(script.boxTexts.size(), 3u);
    EXPECT_EQ(script.boxTexts[0], ReadBox);
    EXPECT_NE(script.boxTexts[1].find("no copy of the phone's block"), std::string::npos)
        << script.boxTexts[1];
    EXPECT_EQ(script.boxTexts[2], script.boxTexts[1]);

    writeWholeFile(store(), storeText(OldBlockHex));
    const VostrelResult anyway =
        vostrel({"write-block", "new.blk", "--without-backup", "--no-verify"});
    EXPECT_EQ(anyway.exitCode, 0) << anyway.err;
}

// Two phones in turn that do not give their serial: the first one's
// unfinished write is not the second one's. Its fields show its own block,
// nothing is said of a pending write, and nothing is written to it.
TEST_F(CalibrationLoss, APhoneWithoutASerialGetsNoPendingValues) {
    const std::string secondHex = "c900ca00cb00cc00cd00ce00cf00d000d100d200";
    const std::vector<std::string> secondWords{"201", "202", "203", "204", "205",
                                               "206", "207", "208", "209", "210"};
    std::optional<EmulatedPhone> phone;
    phone.emplace(folder.path(),
                  std::vector<std::string>{"--ignore", "get-flash-serial", "--fail-write"});
    ASSERT_TRUE(phone->running()) << phone->error();

    Script script;
    script.acceptBoxes = true;
    script.endWithExitButton = true;
    connectTypeAndWrite(script, OldWords, clickWrite);
    script.steps.push_back(
        {"the write failed after the erase",
         [&script] { return anyBoxHas(script, "Unable to write"); },
         [&] {
             EXPECT_EQ(storedBlockHex(store()), ErasedBlockHex);
             phone.reset();
             writeWholeFile(store(), storeText(secondHex));
             phone.emplace(folder.path(), std::vector<std::string>{"--ignore", "get-flash-serial"});
         }});
    script.steps.push_back(
        {"the second phone connected with its own block",
         [&secondWords] { return phoneConnected() && fieldTexts() == secondWords; },
         {},
         std::chrono::seconds(60)});
    runWholeScript(script);
    EXPECT_FALSE(anyBoxHas(script, "did not finish"));
    EXPECT_EQ(storedBlockHex(store()), secondHex);

    const VostrelResult info = vostrel({"info"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err.find("did not finish"), std::string::npos) << info.err;
}

// The window and vostrel at once on one journal, each reading its own phone
// again and again: every read of either is a record; none is lost.
TEST_F(CalibrationLoss, TheWindowAndVostrelOnOneJournalLoseNoRecord) {
    constexpr int Reads = 8;
    TempFolder other;
    writeWholeFile(other.file("phone-store"), storeText(OldBlockHex));
    EmulatedPhone windowsPhone(folder.path(), {});
    ASSERT_TRUE(windowsPhone.running()) << windowsPhone.error();
    EmulatedPhone vostrelsPhone(other.path(), {});
    ASSERT_TRUE(vostrelsPhone.running()) << vostrelsPhone.error();

    std::atomic<int> vostrelReads{0};
    std::atomic<bool> vostrelDone{false};
    int windowReads = 0;
    std::thread reader;
    Script script;
    script.endWithExitButton = true;
    script.steps.push_back(
        {"connected", [] { return phoneConnected() && fieldTexts() == OldWords; },
         [&] {
             reader = std::thread([&] {
                 for (int i = 0; i < Reads; ++i)
                     if (vostrel({"--device", vostrelsPhone.linkPath(), "read-block", "--words"})
                             .exitCode == 0)
                         ++vostrelReads;
                 vostrelDone.store(true);
             });
         }});
    // Read Phone at every look until vostrel's reads are over, so that the
    // two programs append all along.
    script.steps.push_back({"reading while vostrel reads",
                            [&] {
                                if (vostrelDone.load() && windowReads >= Reads)
                                    return true;
                                controlsOf(*FormMain).ReadButton->click();
                                ++windowReads;
                                return false;
                            },
                            {},
                            std::chrono::seconds(120)});
    runWholeScript(script);
    if (reader.joinable())
        reader.join();
    EXPECT_EQ(vostrelReads.load(), Reads);

    const VostrelResult history = vostrel({"history", "--csv", "--limit", "0"});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    std::size_t reads = 0;
    for (std::size_t at = history.out.find(",read,"); at != std::string::npos;
         at = history.out.find(",read,", at + 1))
        ++reads;
    // The window's read at connect, its Read Phones, and vostrel's reads.
    EXPECT_EQ(reads, static_cast<std::size_t>(1 + windowReads + Reads)) << history.out;
}

// A front end killed (SIGKILL, as a crash or a power cut) at one step of a
// write: the next start of either front end tells the truth. A write that
// may have erased the block is pending, and the window holds the values
// meant for the phone until a write is verified; one that was verified is
// over.
struct KillRow {
    const char *name;
    FrontEnd killed;
    const char *hold; // the request the emulator holds; empty: killed after the verify
    const std::string *phoneHolds;
    bool pending;
};

void PrintTo(const KillRow &row, std::ostream *out) {
    *out << row.name;
}

const KillRow KillRows[] = {
    {"WindowBeforeTheErase", FrontEnd::Window, "eelite-block-erase:1", &OldBlockHex, true},
    {"WindowAfterTheErase", FrontEnd::Window, "eelite-block-write:1", &ErasedBlockHex, true},
    {"WindowDuringTheReadBack", FrontEnd::Window, "eelite-block-read:2", &NewBlockHex, true},
    {"WindowAfterTheVerify", FrontEnd::Window, "", &NewBlockHex, false},
    {"VostrelBeforeTheErase", FrontEnd::Vostrel, "eelite-block-erase:1", &OldBlockHex, true},
    {"VostrelAfterTheErase", FrontEnd::Vostrel, "eelite-block-write:1", &ErasedBlockHex, true},
    {"VostrelDuringTheReadBack", FrontEnd::Vostrel, "eelite-block-read:2", &NewBlockHex, true},
    {"VostrelAfterTheVerify", FrontEnd::Vostrel, "", &NewBlockHex, false},
};

class KilledWrite : public CalibrationLoss, public ::testing::WithParamInterface<KillRow> {
  protected:
    // The window in a forked copy of this process, which types NewWords,
    // presses Write Phone and then waits to be killed.
    pid_t startWindowThatWrites() {
        const pid_t child = ::fork();
        if (child != 0)
            return child;
        Script script;
        script.acceptBoxes = true;
        connectTypeAndWrite(script, OldWords, clickWrite);
        script.steps.push_back({"killed", [] { return false; }, {}, std::chrono::seconds(120)});
        runToolWithScript(script);
        ::_exit(0);
    }
    pid_t startVostrelThatWrites() {
        vsttest::ChildOptions options;
        options.argv = {VST_VOSTREL_PATH, "write-block", "new.blk"};
        options.workingDirectory = folder.path();
        return vsttest::startChild(options);
    }
    bool journalHasVerifiedWrite() {
        const auto guard = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < guard) {
            if (vostrel({"history", "--serial", "0x12ab34", "--csv"}).out.find("write-verified") !=
                std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_P(KilledWrite, TheNextStartTellsTheTruth) {
    const KillRow &row = GetParam();
    const std::string hold = row.hold;
    std::optional<EmulatedPhone> phone;
    phone.emplace(folder.path(), hold.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{"--hold-on", hold});
    ASSERT_TRUE(phone->running()) << phone->error();

    const pid_t writer =
        row.killed == FrontEnd::Window ? startWindowThatWrites() : startVostrelThatWrites();
    ASSERT_GT(writer, 0);
    const bool atTheStep =
        hold.empty() ? journalHasVerifiedWrite() : emulatorLogged(": held, neither carried out");
    ::kill(writer, SIGKILL);
    ASSERT_TRUE(vsttest::waitForChild(writer, std::chrono::seconds(30)).has_value());
    ASSERT_TRUE(atTheStep) << "the write never reached its step";
    EXPECT_EQ(storedBlockHex(store()), *row.phoneHolds);
    phone.emplace(folder.path(), std::vector<std::string>{});
    ASSERT_TRUE(phone->running()) << phone->error();

    const VostrelResult info = vostrel({"info"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err.find("did not finish") != std::string::npos, row.pending) << info.err;
    EXPECT_EQ(info.err.find("vostrel restore --pending") != std::string::npos, row.pending)
        << info.err;

    Script script;
    script.acceptBoxes = true;
    script.endWithExitButton = true;
    const std::vector<std::string> shown =
        row.pending ? NewWords : wordTexts(bytesFromHex(*row.phoneHolds));
    script.steps.push_back(
        {"connected", [&shown] { return identityShown() && fieldTexts() == shown; },
         [&] {
             const std::optional<std::string> mark = lastingMark();
             ASSERT_TRUE(mark.has_value()) << "the window has no lasting mark";
             EXPECT_EQ(mark->find("may be erased") != std::string::npos, row.pending) << *mark;
             if (row.pending)
                 later(clickWrite);
         },
         std::chrono::seconds(60)});
    if (row.pending)
        script.steps.push_back({"the pending write finished", [this] {
                                    return storedBlockHex(store()) == NewBlockHex &&
                                           lastingMark() == std::string();
                                }});
    runWholeScript(script);
    EXPECT_EQ(script.boxTexts,
              row.pending ? std::vector<std::string>{PendingBox} : std::vector<std::string>{});

    const VostrelResult after = vostrel({"info"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.err.find("did not finish"), std::string::npos) << after.err;
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledWrite, ::testing::ValuesIn(KillRows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vostrel::e2e

int main(int argc, char **argv) {
    vsttest::enterPrivateMountNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
