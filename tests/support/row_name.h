// A test row's name as GoogleTest takes it in a test's name: its letters and
// digits only ("a FIFO" is "aFIFO").
#pragma once

#include <cctype>
#include <string>

namespace vsttest {

inline std::string rowName(const std::string &text) {
    std::string name;
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

} // namespace vsttest
