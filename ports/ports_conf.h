// The user's ports.conf, where a port chosen in the window is kept: the
// service library reads it at every open, before the file for the whole
// machine and before discovery, so the choice holds for both programs and
// for every later run, and names a device rather than a place in a list
// that changes as cables come and go.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vostrel {

// $XDG_CONFIG_HOME/zdk95eg/ports.conf, or $HOME/.config/zdk95eg/ports.conf
// when XDG_CONFIG_HOME is unset or not an absolute path; none when neither
// gives a folder.
std::optional<std::string> userPortsConfPath();
// The file for every user of the machine, read after the user's.
inline constexpr const char *SystemPortsConfPath = "/etc/zdk95eg/ports.conf";

// Why device cannot be a line of ports.conf as it stands (the library would
// read a '%' as a pattern, cut it at " #", trim its blanks); none when it can.
std::optional<std::string> portsConfEntryFault(const std::string &device);

// The most lines a chosen port may need.
inline constexpr int MostChosenPort = 64;

// The ports.conf that makes port comNumber reach device, or why there is
// none. The ports before it keep the devices they reach now (reachedNow, by
// port number), so that a choice for port 3 leaves ports 1 and 2 as they were.
struct PortsConfText {
    std::optional<std::string> text;
    std::string why;
};
PortsConfText portsConfForChoice(int comNumber, const std::string &device,
                                 const std::function<std::optional<std::string>(int)> &reachedNow);

// A ports.conf replaced, or why not; what stood there before, to put back.
struct PortsConfSave {
    bool ok = false;
    std::string why;
    bool existed = false;
    std::string previous;
};
// Replaces path with text, all or nothing, making its folder when missing. A
// file that was there with other content is kept beside it as path.old.
PortsConfSave savePortsConf(const std::string &path, const std::string &text);
// A chosen device kept as port comNumber in the user's ports.conf (the
// three steps above), or why not.
struct PortChoiceKept {
    bool ok = false;
    std::string why;
    std::string path; // the user's ports.conf; empty when there is none
    PortsConfSave saved;
};
PortChoiceKept keepChosenPort(int comNumber, const std::string &device,
                              const std::function<std::optional<std::string>(int)> &reachedNow);

// Puts back what a save replaced (the old text, or no file); false with why.
bool restorePortsConf(const std::string &path, const PortsConfSave &saved, std::string &why);

} // namespace vostrel
