// The serial ports as both programs show them: every serial device with its
// holders and marks, the first ports the service library's mapping reaches,
// and where that mapping comes from. `vostrel ports` prints it; the window's
// port choice shows it as rows.
#pragma once

#include "ports/serial_ports.h"

#include <optional>
#include <string>
#include <vector>

namespace vostrel {

// Where port N leads, as the library maps it.
struct PortMapping {
    int port;
    std::string device;
};
// The first ports a listing names at most (a pattern maps every number).
inline constexpr int MappingShown = 8;

struct PortListing {
    std::vector<SerialPortInfo> devices;
    std::vector<PortMapping> mapping; // empty when the library cannot tell
    // "ZDK95EG_PORTS", the path of the ports.conf that decides, "discovery";
    // empty when the library cannot say.
    std::string source;
};

// The devices scan finds, and the ports its mapper reaches (1, 2, ... up to
// the first that reaches none, MappingShown at most).
PortListing listPorts(const PortScan &scan, const std::string &source);

// "the environment variable ZDK95EG_PORTS", "discovery of the serial devices
// present", or the ports.conf path, escaped.
std::string mappingSourceText(const std::string &source);

// One device as a row of the window's list, every text escaped for showing.
struct PortRow {
    std::string path;    // as the user names it: a by-id name or the node
    std::string target;  // the node a by-id name leads to; empty for a node
    std::string port;    // "1" where port 1 reaches it now; empty where none does
    std::string access;  // "yes", or "no: root:dialout crw-rw----"
    std::string use;     // "free", "this tool's port", "busy: process 812 (minicom), ..."
    std::string notes;   // the console or getty mark, ModemManager's, "; " between
    bool usable = false; // free (or ours) and allowed: a choice that can open
};
PortRow portRow(const SerialPortInfo &port);

} // namespace vostrel
