// The serial devices of the machine, as `vostrel ports` lists them: USB
// adapters by their stable /dev/serial/by-id names, then the ttyS, ttyUSB and
// ttyACM nodes, each with who may use it and whether something else holds it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vostrel::cli {

struct SerialPortInfo {
    std::string path;   // as a user names it, e.g. /dev/serial/by-id/usb-...
    std::string target; // for a by-id name: the node it leads to; else empty
    std::string owner;
    std::string group;
    mode_t mode = 0;
    bool mayOpen = false;            // read and write allowed to this user
    std::optional<std::string> busy; // why another program holds it
    std::optional<int> portNumber;   // the port number that reaches it now, if any
};

// "crw-rw----" for a character device with that mode.
std::string modeText(mode_t mode);

// The device path that port index i (port number i + 1) reaches now, as the
// library maps it; nothing where it cannot say.
using PortMapper = std::function<std::optional<std::string>(int index)>;

struct PortScan {
    std::string root = "/";    // a scratch tree stands for / in tests
    std::string lockDirectory; // UUCP lock files; empty: none are read
    PortMapper mapper;         // empty: no port numbers
    bool probe = true;         // open each node to see whether it is held
};

std::vector<SerialPortInfo> listSerialPorts(const PortScan &scan);

// The folder for UUCP lock files: ZDK95EG_LOCKDIR when set, else /var/lock.
std::string lockDirectoryFromEnvironment();

} // namespace vostrel::cli
