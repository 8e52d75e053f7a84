// Drives the whole tool from inside its own message loop: a timer installed
// before the loop starts polls a list of steps, each a condition to wait for
// and an action to take once it holds. Message boxes the tool shows are either
// a failure or, when the script expects them, recorded and closed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace vostrel::e2e {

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

// A step that never comes true fails the run and closes the window, so the
// loop always ends.
struct Script {
    std::vector<Step> steps;
    // After the last step: click Exit (true) or close the window (false).
    bool endWithExitButton = false;
    // Message boxes: false makes any box a failure; true records its text and
    // closes it, for the test to compare with what it expects.
    bool acceptBoxes = false;
    std::vector<std::string> boxTexts;
    // Answers to the Yes/No questions, in order; each is recorded in boxTexts
    // too. A question with no answer left is closed, which answers No. Once
    // the script has finished, a question (closing with a write pending) is
    // answered Yes and recorded, so that the run ends.
    std::vector<bool> answers;
    // A file dialog gets this path and is accepted; with none, a file dialog
    // is a failure.
    std::string fileToChoose;
    // The port list gets this device and is accepted; with none, it is a
    // failure.
    std::string portToChoose;
    // The command line after the program's name.
    std::vector<std::string> arguments;

    std::size_t next = 0;
    std::chrono::steady_clock::time_point stepStart;
    std::vector<std::string> failures;
    bool finished = false;
};

// Runs action from the event loop, after the current script tick: a click
// that opens a modal box must not run inside the tick that watches for boxes.
void later(std::function<void()> action);

// Runs runVostrelTool in this process with the script; returns its exit code.
// The current directory must hold vostreltool.ini.
int runToolWithScript(Script &script);

// Runs the script and expects what every full run gives: exit code 0, every
// step done in turn, no failure on the way.
inline void runWholeScript(Script &script) {
    EXPECT_EQ(runToolWithScript(script), 0);
    EXPECT_TRUE(script.finished);
    for (const std::string &failure : script.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(script.next, script.steps.size());
}

// What the window shows.
std::string text(const QLabel *label);
std::vector<std::string> fieldTexts();
// Identity shown, phone buttons enabled and the link marked connected.
bool identityShown();
// The five identity and six sensor texts back to "--", phone buttons disabled.
bool displayCleared();
// The ten words of a 20-byte block as the fields show them.
std::vector<std::string> wordTexts(const std::string &blockBytes);

} // namespace vostrel::e2e
