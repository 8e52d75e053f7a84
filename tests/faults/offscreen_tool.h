// The real vostreltool as the process tests start it: in the test's folder,
// on the offscreen platform with Qt's own theme, its data under the folder
// and port N reaching the emulator's link ttyN there, its kept place there
// too. Callers add to `set`.
#pragma once

#include "emulated_phone.h"
#include "tests/support/child_process.h"

#include <string>

namespace vsttest {

inline ChildOptions offscreenTool(const vostrel::e2e::TempFolder &folder,
                                  const std::string &runtimeDir) {
    ChildOptions child;
    child.argv = {VST_TOOL_PATH};
    child.workingDirectory = folder.path();
    child.set = {
        {"QT_QPA_PLATFORM", "offscreen"},       {"QT_QPA_PLATFORMTHEME", "generic"},
        {"XDG_RUNTIME_DIR", runtimeDir},        {"ZDK95EG_PORTS", folder.file("tty%d")},
        {"XDG_DATA_HOME", folder.file("data")}, {"XDG_CONFIG_HOME", folder.file("config")}};
    return child;
}

} // namespace vsttest
