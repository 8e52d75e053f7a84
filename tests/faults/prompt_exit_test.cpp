// Exit, the close box, SIGTERM and SIGHUP end the tool promptly while its
// worker is in its longest step: a service-mode offer of a minute (work mode
// 1, delay 600) or a pause of two minutes after a failed attempt (work modes 2
// and 3, delay 120). The guard of each wait is far below those times, so a
// tool that waited them out fails; it is no timing of the machine.
#include "emulated_phone.h"
#include "offscreen_tool.h"
#include "tests/support/child_process.h"
#include "tests/ui/form_controls.h"
#include "tool_script.h"
#include "ui/form_main.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vostrel::e2e {
namespace {

using vostrel::testing::controlsOf;

using Clock = std::chrono::steady_clock;
constexpr auto Guard = std::chrono::seconds(15);

enum class Ending { ExitButton, CloseBox, Sigterm, Sighup };

struct ExitRow {
    const char *name;
    int workMode;
    int delay;
    Ending ending;
};

void PrintTo(const ExitRow &row, std::ostream *out) {
    *out << row.name;
}

const ExitRow Rows[] = {
    {"ExitDuringAMinuteLongOffer", 1, 600, Ending::ExitButton},
    {"CloseBoxDuringAMinuteLongOffer", 1, 600, Ending::CloseBox},
    {"SigtermDuringAMinuteLongOffer", 1, 600, Ending::Sigterm},
    {"ExitDuringABurnInPause", 2, 120, Ending::ExitButton},
    {"CloseBoxDuringABurnInPause", 2, 120, Ending::CloseBox},
    {"SighupDuringABurnInPause", 2, 120, Ending::Sighup},
    {"ExitDuringAZdkModePause", 3, 120, Ending::ExitButton},
    {"CloseBoxDuringAZdkModePause", 3, 120, Ending::CloseBox},
    {"SigtermDuringAZdkModePause", 3, 120, Ending::Sigterm},
};

// The worker is in its long step: in the offer (mode 1), or in the pause
// after the first failed attempt (modes 2 and 3).
bool inTheLongStep(const std::string &trace, int workMode) {
    if (workMode == 1)
        return trace.find("ENTER_SERVICE_MODE request") != std::string::npos;
    return trace.find("no acknowledgement after") != std::string::npos;
}

class PromptExit : public ::testing::TestWithParam<ExitRow> {
  protected:
    void SetUp() override {
        const ExitRow &row = GetParam();
        ASSERT_TRUE(folder.valid());
        writeWholeFile(folder.file("vostreltool.ini"),
                       "[Common]\nComNumber=2\nSensorsUpdateDelay=1\nWorkMode=" +
                           std::to_string(row.workMode) + "\nInitServiceModeDelay=" +
                           std::to_string(row.delay) + "\n[Debug]\nDoTrace=Yes\n");
        runtimeDir = folder.file("runtime");
        ASSERT_EQ(::mkdir(runtimeDir.c_str(), 0700), 0);
        // A phone that never enters service mode.
        phone.emplace(folder.path(), std::vector<std::string>{"--refuse-service", "1000000"});
        ASSERT_TRUE(phone->running()) << phone->error();
    }

    TempFolder folder;
    std::string runtimeDir;
    std::optional<EmulatedPhone> phone;
};

TEST_P(PromptExit, EndsWellBeforeTheWorkersStepWouldEnd) {
    const ExitRow &row = GetParam();
    const std::string trace = folder.file("trace.log");
    if (row.ending == Ending::Sigterm || row.ending == Ending::Sighup) {
        // The real program, as a desktop or a terminal ends it.
        const vsttest::ChildOptions child = vsttest::offscreenTool(folder, runtimeDir);
        const pid_t tool = vsttest::startChild(child);
        ASSERT_GT(tool, 0);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!inTheLongStep(readWholeFile(trace), row.workMode) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool ready = inTheLongStep(readWholeFile(trace), row.workMode);
        const auto asked = Clock::now();
        ::kill(tool, row.ending == Ending::Sigterm ? SIGTERM : SIGHUP);
        const std::optional<int> status = vsttest::waitForChild(tool, Guard);
        if (!status) {
            ::kill(tool, SIGKILL);
            ::waitpid(tool, nullptr, 0);
        }
        ASSERT_TRUE(ready) << readWholeFile(trace);
        ASSERT_TRUE(status.has_value()) << "still running " << Guard.count() << " s after";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        EXPECT_LT(Clock::now() - asked, Guard);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_QPA_PLATFORMTHEME", "generic", 1);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        ::setenv("ZDK95EG_PORTS", folder.file("tty%d").c_str(), 1);
        ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);
        // The window's kept place in the test's own folder.
        ::setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
        ASSERT_EQ(::chdir(folder.path().c_str()), 0);
        Clock::time_point asked{};
        Script script;
        script.steps.push_back({"the worker is in its long step",
                                [&] { return inTheLongStep(readWholeFile(trace), row.workMode); },
                                [&] {
                                    asked = Clock::now();
                                    if (row.ending == Ending::ExitButton)
                                        later([] { controlsOf(*FormMain).ExitButton->click(); });
                                    else
                                        later([] { FormMain->window()->close(); });
                                },
                                std::chrono::seconds(60)});
        // The script must not end the run itself: the ending above does.
        script.steps.push_back({"the run has ended", [] { return false; }, {}, Guard});
        EXPECT_EQ(runToolWithScript(script), 0);
        EXPECT_EQ(script.next, 1u) << "the long step never came";
        EXPECT_TRUE(script.failures.empty() ||
                    script.failures.front().find("'the run has ended'") == std::string::npos)
            << "the tool did not end within " << Guard.count() << " s";
        EXPECT_LT(Clock::now() - asked, Guard);
    }
    EXPECT_EQ(readWholeFile(trace).find("MOBILE_OFF request") != std::string::npos,
              row.ending == Ending::ExitButton);
}

INSTANTIATE_TEST_SUITE_P(Rows, PromptExit, ::testing::ValuesIn(Rows),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vostrel::e2e
