// Both places are read: the active list is what the kernel uses now, the
// command line also names a console whose driver came up late or not at all.
#include "link/kernel_console.h"

#include "link/system_root.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vst {

std::string consoleName(const std::string &value) {
    std::string name = value.substr(0, value.find(','));
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    return name;
}

std::vector<std::string> kernelConsoles(const std::string &root) {
    const std::string prefix = rootPrefix(root);
    std::vector<std::string> names;
    const auto add = [&names](const std::string &name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    std::ifstream active(prefix + "/sys/class/tty/console/active");
    for (std::string name; active >> name;)
        add(name);
    std::ifstream cmdline(prefix + "/proc/cmdline");
    for (std::string word; cmdline >> word;) {
        if (word == "--") // what follows is for init, not the kernel
            break;
        if (word.rfind("console=", 0) == 0)
            add(consoleName(word.substr(8)));
    }
    return names;
}

} // namespace vst
