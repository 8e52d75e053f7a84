// Terminals that belong to the program or to the machine, not to a phone:
// frames written there land on a person's screen, and the line settings a
// phone needs leave it unusable.
#pragma once

#include <optional>
#include <string>

namespace zdk {

// What path is when it is such a terminal: this process's controlling
// terminal or the one its standard streams are on, /dev/tty, /dev/console, a
// virtual console /dev/ttyN, or a kernel console named under <root>/sys and
// <root>/proc ("the kernel console ttyS0"). Nothing for any other device, and
// for a path that cannot be examined (the open then says why).
std::optional<std::string> ownTerminal(const std::string &root, const std::string &path);

} // namespace zdk
