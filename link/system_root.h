// The folder the programs read the system from (/dev, /sys, /proc): "/" on a
// real machine, a scratch tree standing for it in tests.
#pragma once

#include <string>

namespace vst {

// A root for paths: "" for "/", else root without a final '/'.
inline std::string rootPrefix(const std::string &root) {
    std::string prefix = root;
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    return prefix;
}

} // namespace vst
