// The whole tool in this process: the real start-up code, the real service
// library from build/bin and the emulator on a pseudo-terminal. A script of
// steps drives the window from inside its own message loop.
#include "emulated_phone.h"
#include "link/dynamic_library.h"
#include "tests/ui/form_controls.h"
#include "tool_script.h"
#include "ui/form_main.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QStyle>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace vostrel::e2e {
namespace {

using vostrel::testing::controlsOf;

class PhoneLinkEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        // Block 67: the words 1 to 10, version 3.
        writeWholeFile(folder.file("phone-store"),
                       "zdk-phone-emulator eelite store 1\n"
                       "block 67 version 3 data 0100020003000400050006000700080009000a00\n");
        writeWholeFile(folder.file("vostreltool.ini"), "[Common]\n"
                                                       "ComNumber=2\n"
                                                       "BaudRate=57600\n"
                                                       "SensorsUpdateDelay=1\n"
                                                       "WorkMode=1\n");
        ::setenv("ZDK95EG_PORTS", folder.file("tty%d").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt's own file dialog, which the script answers, not a desktop's.
        ::setenv("QT_QPA_PLATFORMTHEME", "generic", 1);
        // Backups in the test's own folder.
        ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
        // The window's place kept in the test's own folder.
        ::setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
        ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    }

    TempFolder folder;
};

TEST_F(PhoneLinkEndToEnd, ConnectsShowsBlockPollsWritesAndSurvivesReplug) {
    EmulatedPhone phone(folder.path(),
                        {"--sw-version", "42", "--language-group", "Nordic", "--product-name",
                         "Test Handset", "--flash-serial", "0x12ab"});
    ASSERT_TRUE(phone.running()) << phone.error();

    std::string firstReading;
    std::vector<std::string> fieldsBeforeUnplug;
    Script script;
    script.steps = {
        {"connecting is shown",
         [] {
             return controlsOf(*FormMain).ConnectLabel->isVisible() ||
                    FormMain->MobileConnected.load() == 1;
         }},
        {"identity shown", identityShown,
         [] {
             EXPECT_EQ(text(controlsOf(*FormMain).MobileSWVerStText), "2a");
             EXPECT_EQ(text(controlsOf(*FormMain).LanguageGroupStText), "Nordic");
             EXPECT_EQ(text(controlsOf(*FormMain).ProductNameStText), "Test Handset");
             EXPECT_EQ(text(controlsOf(*FormMain).MobileHWIdStText), "0x12ab");
             // The emulator's default model is one the library lists.
             EXPECT_EQ(text(controlsOf(*FormMain).DescriptionStText).find("unknown model"),
                       std::string::npos);
             EXPECT_NE(text(controlsOf(*FormMain).DescriptionStText).find(", "), std::string::npos);
         }},
        {"readings shown", [] { return text(controlsOf(*FormMain).VBattMiddleStText) != "--"; },
         [&] {
             firstReading = text(controlsOf(*FormMain).VBattMiddleStText) +
                            text(controlsOf(*FormMain).BattTempStText);
         }},
        {"block 67 in the fields",
         [] {
             return fieldTexts() ==
                    std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
         },
         [] {
             controlsOf(*FormMain).Edit1->setText(QStringLiteral("4660"));
             controlsOf(*FormMain).Edit10->setText(QStringLiteral("-1"));
             controlsOf(*FormMain).WriteButton->click();
         }},
        {"the write reached the store",
         [&] {
             return readWholeFile(phone.storePath())
                        .find("block 67 version 3 data 341202000300040005000600070008000900ffff") !=
                    std::string::npos;
         }},
        {"readings refresh",
         [&] {
             return text(controlsOf(*FormMain).VBattMiddleStText) +
                        text(controlsOf(*FormMain).BattTempStText) !=
                    firstReading;
         },
         [&] {
             fieldsBeforeUnplug = fieldTexts();
             phone.togglePlug();
         },
         std::chrono::seconds(60)},
        {"unplugging clears the display", displayCleared,
         [&] {
             EXPECT_EQ(fieldTexts(), fieldsBeforeUnplug);
             phone.togglePlug();
         }},
        {"replugging reconnects", identityShown},
    };

    runWholeScript(script);
}

// A field that does not plainly hold a word: the user is asked before Write
// Phone. No leaves the phone's block as it was (the store, and a Read Phone
// through the emulator, say so); Yes writes what the field gives.
TEST_F(PhoneLinkEndToEnd, ASurprisingFieldIsAskedAboutBeforeItReachesThePhone) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    const std::string original = "block 67 version 3 data 0100020003000400050006000700080009000a00";
    const std::vector<std::string> phoneWords{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    Script script;
    script.acceptBoxes = true;
    script.answers = {false, true};
    const auto typeAndWrite = [] {
        controlsOf(*FormMain).Edit1->setText(QStringLiteral("70000"));
        EXPECT_EQ(controlsOf(*FormMain).Edit1->toolTip(), "70000 is stored as 4464");
        later([] { controlsOf(*FormMain).WriteButton->click(); });
    };
    script.steps = {
        {"block 67 in the fields", [&] { return identityShown() && fieldTexts() == phoneWords; },
         typeAndWrite},
        {"the question was answered No", [&] { return script.boxTexts.size() == 1; },
         [&] {
             EXPECT_NE(script.boxTexts[0].find("SpgY03V (word 0000): \"70000\" gives 4464"),
                       std::string::npos)
                 << script.boxTexts[0];
             EXPECT_NE(script.boxTexts[0].find("Write these values to the phone?"),
                       std::string::npos);
             EXPECT_EQ(controlsOf(*FormMain).Edit1->text(), "70000") << "the fields stay as typed";
             later([] { controlsOf(*FormMain).ReadButton->click(); });
         }},
        {"Read Phone shows the block as it was", [&] { return fieldTexts() == phoneWords; },
         [&] {
             EXPECT_NE(readWholeFile(phone.storePath()).find(original), std::string::npos);
             EXPECT_EQ(readWholeFile("output.log").find("Eelite block"), std::string::npos);
             typeAndWrite();
         }},
        {"Yes writes the word the field gives",
         [&] {
             return readWholeFile(phone.storePath())
                        .find("block 67 version 3 data 7011020003000400") != std::string::npos;
         },
         [&] { EXPECT_EQ(script.boxTexts.size(), 2u); }},
    };

    runWholeScript(script);
}

// What a technician does: no variable, the emulator's link named in the
// library's ports.conf under ~/.config. The log names the device port 2
// reached, right after the list of models, and the trace says where it came
// from.
TEST_F(PhoneLinkEndToEnd, APortListedInPortsConfIsReachedAndNamedInTheLog) {
    ::unsetenv("ZDK95EG_PORTS");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", folder.file("home").c_str(), 1);
    const std::string portsConf = folder.file("home/.config/zdk95eg/ports.conf");
    std::filesystem::create_directories(folder.file("home/.config/zdk95eg"));
    writeWholeFile(portsConf, "# the bench: an adapter not plugged in, then the phone\n" +
                                  folder.file("missing-adapter") + "\n" + folder.file("tty1") +
                                  "   # emulated\n");
    writeWholeFile(folder.file("vostreltool.ini"), "[Common]\n"
                                                   "ComNumber=2\n"
                                                   "SensorsUpdateDelay=1\n"
                                                   "[Debug]\n"
                                                   "DoTrace=Yes\n");
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    {
        // Asked first: a port the library cannot open would end the tool in
        // a start-up box, which nothing here would close.
        DynamicLibrary library;
        ASSERT_TRUE(library.load("libZdk95eg.so")) << library.error();
        const auto portDevice = reinterpret_cast<TWComPortDevice>(library.symbol("WComPortDevice"));
        ASSERT_NE(portDevice, nullptr);
        char device[ZdkTextSize] = {};
        ASSERT_EQ(portDevice(1, device), 1);
        ASSERT_EQ(std::string(device), folder.file("tty1"));
    }

    Script script;
    script.steps = {{"identity shown", identityShown}};
    runWholeScript(script);

    const std::string log = readWholeFile("output.log");
    const std::string line = "Port device: " + folder.file("tty1") + "\n";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("Port device: ", at + 1), std::string::npos) << "only once: " << log;
    const std::size_t previous = log.rfind('\n', at - 2);
    ASSERT_NE(previous, std::string::npos);
    EXPECT_EQ(log.compare(previous + 1, 6, "HWId: "), 0) << "after the models: " << log;
    EXPECT_EQ(log.find("ZDK-Error"), std::string::npos) << log;
    EXPECT_NE(
        readWholeFile("trace.log")
            .find("trace started on " + folder.file("tty1") + " (port 2 from " + portsConf + ")"),
        std::string::npos)
        << readWholeFile("trace.log");
}

// A port chosen in the window: kept in the user's ports.conf, the old file
// beside it; the port the tool had is closed and the chosen one opened at
// once, and the next connect reaches the phone on it.
TEST_F(PhoneLinkEndToEnd, APortChosenInTheWindowIsKeptAndTheNextConnectUsesIt) {
    ::unsetenv("ZDK95EG_PORTS");
    ::setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
    for (const char *sub : {"a", "b", "config/zdk95eg"})
        std::filesystem::create_directories(folder.file(sub));
    EmulatedPhone first(folder.file("a"), {"--flash-serial", "0xa1"});
    ASSERT_TRUE(first.running()) << first.error();
    EmulatedPhone second(folder.file("b"), {"--flash-serial", "0xb2"});
    ASSERT_TRUE(second.running()) << second.error();
    const std::string portsConf = folder.file("config/zdk95eg/ports.conf");
    writeWholeFile(portsConf, "# the first bench\n" + first.linkPath() + "\n");
    writeWholeFile(folder.file("vostreltool.ini"), "[Common]\nComNumber=1\nSensorsUpdateDelay=1\n");

    Script script;
    script.portToChoose = second.linkPath();
    const auto serialShown = [](const char *serial) {
        return [serial] {
            return identityShown() && text(controlsOf(*FormMain).MobileHWIdStText) == serial;
        };
    };
    script.steps = {
        {"the first phone", serialShown("0xa1"), [] { later([] { FormMain->ChoosePort(); }); }},
        {"the second phone, on the port chosen", serialShown("0xb2")},
    };
    runWholeScript(script);

    EXPECT_NE(readWholeFile(portsConf).find("\n" + second.linkPath() + "\n"), std::string::npos)
        << readWholeFile(portsConf);
    EXPECT_EQ(readWholeFile(portsConf + ".old"), "# the first bench\n" + first.linkPath() + "\n");
    const std::string log = readWholeFile("output.log");
    const std::size_t before = log.find("Port device: " + first.linkPath() + "\n");
    ASSERT_NE(before, std::string::npos) << log;
    EXPECT_NE(log.find("Port device: " + second.linkPath() + "\n", before), std::string::npos)
        << log;
}

// Qt's own options reach Qt: a right-to-left layout and another style; what
// Qt does not know is told and ignored.
TEST_F(PhoneLinkEndToEnd, QtsOwnOptionsPassThrough) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    Script script;
    script.arguments = {"-reverse", "-style", "Windows"};
    script.steps = {{"the window, right to left in the style asked for", [] {
                         return QApplication::layoutDirection() == Qt::RightToLeft &&
                                FormMain->window()->layoutDirection() == Qt::RightToLeft &&
                                QApplication::style()->name() == "windows";
                     }}};
    runWholeScript(script);
}

// The window opens where it last closed when it fits the screen there (the
// offscreen screen is 800 x 600), at its usual place otherwise, and the place
// it closes at is kept for the next run.
TEST_F(PhoneLinkEndToEnd, TheWindowsPlaceIsKeptAndRestoredOnlyWhereItFits) {
    EmulatedPhone phone(folder.path(), {});
    ASSERT_TRUE(phone.running()) << phone.error();
    const std::string kept = folder.file("config/vostreltool/window.ini");
    std::filesystem::create_directories(folder.file("config/vostreltool"));
    const struct {
        const char *name;
        const char *file;
        QPoint opensAt;
    } rows[] = {
        {"a place that fits", "[Window]\nPlace=12, 34\n", {12, 34}},
        {"a place off the screen", "[Window]\nPlace=5000, 34\n", {231, 112}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeWholeFile(kept, row.file);
        Script script;
        QPoint shownAt;
        script.steps = {{"the window shown", [&shownAt] {
                             QWidget *window = FormMain->window();
                             if (!window->isVisible())
                                 return false;
                             shownAt = window->pos();
                             window->move(40, 50);
                             return true;
                         }}};
        runWholeScript(script);
        if (row.opensAt == QPoint(231, 112))
            EXPECT_EQ(shownAt.x(), 231) << "the usual place, moved up onto the screen at most";
        else
            EXPECT_EQ(shownAt, row.opensAt);
        EXPECT_NE(readWholeFile(kept).find("Place=40, 50"), std::string::npos)
            << readWholeFile(kept);
    }
}

} // namespace
} // namespace vostrel::e2e
