// The kernel's consoles: where it writes its messages and where a login
// prompt usually waits. A phone tool has no business on them.
#pragma once

#include <string>
#include <vector>

namespace vst {

// Their names as under /dev ("ttyS0", "tty0"): those that
// <root>/sys/class/tty/console/active lists, then the console= devices of the
// kernel command line <root>/proc/cmdline, each once.
std::vector<std::string> kernelConsoles(const std::string &root);

// The device name of one console= value: "ttyS0" for "ttyS0,115200n8" or
// "/dev/ttyS0"; nothing for an empty one.
std::string consoleName(const std::string &value);

} // namespace vst
