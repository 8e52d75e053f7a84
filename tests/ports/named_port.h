// The listed port of a path, for tests of the port listing; a failure, and an
// empty row, when it is not listed.
#pragma once

#include "ports/serial_ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vostrel {

inline const SerialPortInfo *named(const std::vector<SerialPortInfo> &ports,
                                   const std::string &path) {
    for (const SerialPortInfo &port : ports)
        if (port.path == path)
            return &port;
    ADD_FAILURE() << path << " not listed";
    static const SerialPortInfo none;
    return &none;
}

} // namespace vostrel
