// Whether the display the window would go to answers, found out before Qt is
// started on it: Qt aborts the whole program when it cannot reach its display,
// which would end it with an empty log and no word of why.
#pragma once

#include <optional>
#include <string>

namespace vostrel {

// An X display as DISPLAY names it: "[host]:number[.screen]".
struct XDisplayAddress {
    std::string host; // empty or "unix": this machine's socket
    int number = 0;
};
std::optional<XDisplayAddress> parseXDisplay(const std::string &display);

// Connects to the X server's socket (the abstract one, then the file in
// socketFolder, for this machine; TCP port 6000 + number for another host).
// False with why set when nothing answers.
bool xServerAnswers(const XDisplayAddress &address, std::string &why,
                    const std::string &socketFolder = "/tmp/.X11-unix");

struct DisplayCheck {
    bool usable = false;
    std::string why; // the one line to print when not usable
};

// From QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY as the program sees them.
DisplayCheck checkDisplay();

} // namespace vostrel
