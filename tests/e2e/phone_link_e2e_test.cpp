// The whole tool in this process: the real start-up code, the real service
// library from build/bin and the emulator on a pseudo-terminal. A script of
// steps drives the window from inside its own message loop.
#include "app/startup.h"
#include "emulated_phone.h"
#include "phone/link_state.h"
#include "ui/form_main.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vostrel::e2e {
namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    Step(std::string stepName, std::function<bool()> isDone, std::function<void()> next = {},
         std::chrono::seconds hangGuard = std::chrono::seconds(30))
        : name(std::move(stepName)), done(std::move(isDone)), then(std::move(next)),
          limit(hangGuard) {}
    std::string name;
    std::function<bool()> done; // polled until true
    std::function<void()> then; // run once when done
    std::chrono::seconds limit; // hang guard only
};

// The script runs from a timer inside the tool's loop. A step that never
// comes true fails the test and closes the window, so the loop always ends.
struct Script {
    std::vector<Step> steps;
    std::size_t next = 0;
    Clock::time_point stepStart;
    std::vector<std::string> failures;
    bool finished = false;
};

Script *CurrentScript = nullptr;

void tickScript() {
    Script &script = *CurrentScript;
    if (script.finished || FormMain == nullptr)
        return;
    // A message box means a transfer failed: the script did not expect that.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        script.failures.push_back("unexpected dialog during step '" +
                                  script.steps[script.next].name + "'");
        modal->close();
    }
    if (script.next == script.steps.size()) {
        script.finished = true;
        FormMain->close();
        return;
    }
    Step &step = script.steps[script.next];
    if (script.stepStart == Clock::time_point{})
        script.stepStart = Clock::now();
    if (step.done()) {
        if (step.then)
            step.then();
        ++script.next;
        script.stepStart = Clock::now();
        return;
    }
    if (Clock::now() - script.stepStart > step.limit) {
        script.failures.push_back("step '" + step.name + "' did not come true");
        script.finished = true;
        FormMain->close();
    }
}

void startScriptTimer() {
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, tickScript);
    timer->start(20);
}

std::string text(const QLabel *label) {
    return label->text().toStdString();
}

std::vector<std::string> fieldTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i)
        texts.push_back(FormMain->field(i)->text().toStdString());
    return texts;
}

bool identityShown() {
    return text(FormMain->MobileHWIdStText) != "--" && FormMain->ReadButton->isEnabled() &&
           MobileConnected.load() == 1;
}

bool displayCleared() {
    for (const QLabel *label :
         {FormMain->MobileSWVerStText, FormMain->ProductNameStText, FormMain->LanguageGroupStText,
          FormMain->MobileHWIdStText, FormMain->DescriptionStText, FormMain->VBattMiddleStText,
          FormMain->VBattMaxStText, FormMain->VBattMinStText, FormMain->BattTempStText,
          FormMain->EnvTempStText, FormMain->VCXOTempStText})
        if (text(label) != "--")
            return false;
    return !FormMain->ReadButton->isEnabled() && !FormMain->WriteButton->isEnabled();
}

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
        ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    }

    int runTool(Script &script) {
        CurrentScript = &script;
        qAddPreRoutine(startScriptTimer);
        char name[] = "vostreltool";
        char *argv[] = {name, nullptr};
        const int code = runVostrelTool(1, argv);
        CurrentScript = nullptr;
        return code;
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
         [] { return FormMain->ConnectLabel->isVisible() || MobileConnected.load() == 1; }},
        {"identity shown", identityShown,
         [] {
             EXPECT_EQ(text(FormMain->MobileSWVerStText), "2a");
             EXPECT_EQ(text(FormMain->LanguageGroupStText), "Nordic");
             EXPECT_EQ(text(FormMain->ProductNameStText), "Test Handset");
             EXPECT_EQ(text(FormMain->MobileHWIdStText), "0x12ab");
             // The emulator's default model is one the library lists.
             EXPECT_EQ(text(FormMain->DescriptionStText).find("unknown model"), std::string::npos);
             EXPECT_NE(text(FormMain->DescriptionStText).find(", "), std::string::npos);
         }},
        {"readings shown", [] { return text(FormMain->VBattMiddleStText) != "--"; },
         [&] {
             firstReading = text(FormMain->VBattMiddleStText) + text(FormMain->BattTempStText);
         }},
        {"block 67 in the fields",
         [] {
             return fieldTexts() ==
                    std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
         },
         [] {
             FormMain->Edit1->setText(QStringLiteral("4660"));
             FormMain->Edit10->setText(QStringLiteral("-1"));
             FormMain->WriteButton->click();
         }},
        {"the write reached the store",
         [&] {
             return readWholeFile(phone.storePath())
                        .find("block 67 version 3 data 341202000300040005000600070008000900ffff") !=
                    std::string::npos;
         }},
        {"readings refresh",
         [&] {
             return text(FormMain->VBattMiddleStText) + text(FormMain->BattTempStText) !=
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

    const int code = runTool(script);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.finished);
    for (const std::string &failure : script.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(script.next, script.steps.size());
}

} // namespace
} // namespace vostrel::e2e
