// The serial devices present on the machine, in the order that numbers the
// ports when nothing else maps them: what a phone cable is comes first.
#pragma once

#include "link/system_root.h"

#include <string>
#include <vector>

namespace zdk {

using vst::rootPrefix;

// Under root ("/" on a real machine; a scratch folder in tests), in this order:
// 1. the links in dev/serial/by-id (USB serial adapters by their stable
//    names), sorted by name; links that lead nowhere are left out;
// 2. dev/ttyUSB<n>, then dev/ttyACM<n>, by number, unless a by-id link
//    already leads to them;
// 3. dev/ttyS<n>, by number, only where sys/class/tty/ttyS<n>/type names a
//    UART (not 0): most PCs have ttyS0 to ttyS31 with no hardware behind.
// Left out are the kernel's consoles (sys/class/tty/console/active and the
// console= of proc/cmdline), any other terminal of this program's own
// (ownTerminal), and devices another process has open or has locked (a getty,
// another serial program), as proc shows them.
// Paths start with root, so each can be opened as it stands. Nothing is
// opened but the folders and the type files.
std::vector<std::string> discoverSerialDevices(const std::string &root);

} // namespace zdk
