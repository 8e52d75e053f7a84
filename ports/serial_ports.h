// The serial devices of the machine, as both programs list them (`vostrel
// ports`, the window's port choice): USB adapters by their stable
// /dev/serial/by-id names, then the ttyS, ttyUSB and ttyACM nodes, each with
// who may use it, which program holds it, and why the library's discovery
// leaves it out.
#pragma once

#include "link/uucp_lock.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vostrel {

struct SerialPortInfo {
    std::string path;   // as a user names it, e.g. /dev/serial/by-id/usb-...
    std::string target; // for a by-id name: the node it leads to; else empty
    std::string owner;
    std::string group;
    mode_t mode = 0;
    bool mayOpen = false;            // read and write allowed to this user
    std::optional<std::string> busy; // who else holds it, or why it counts as held
    // Why the library's discovery leaves it out: "the kernel console ttyS0",
    // "a getty runs on it", "another program holds it".
    std::optional<std::string> leftOut;
    // Where ModemManager runs and may probe this port (a USB modem-class one
    // without ID_MM_DEVICE_IGNORE): what to do about it.
    std::optional<std::string> modemManager;
    std::optional<int> portNumber; // the port number that reaches it now, if any
    // This program has it open as its own port: not probed, and its holder
    // is not another program.
    bool ours = false;
};

// "crw-rw----" for a character device with that mode.
std::string modeText(mode_t mode);

// The device path that port index i (port number i + 1) reaches now, as the
// library maps it; nothing where it cannot say.
using PortMapper = std::function<std::optional<std::string>(int index)>;

struct PortScan {
    std::string root = "/";    // a scratch tree stands for / (dev, sys, proc, run) in tests
    std::string lockDirectory; // UUCP lock files; empty: none are read
    PortMapper mapper;         // empty: no port numbers
    // Open each node that no process is seen to hold, to see whether it is
    // held all the same (another user's program, whose descriptors we may not
    // read). Consoles are never opened.
    bool probe = true;
    // The device this program has open now, as the library named it; empty:
    // none.
    std::string ownDevice;
};

std::vector<SerialPortInfo> listSerialPorts(const PortScan &scan);

// The folder for UUCP lock files: ZDK95EG_LOCKDIR when set, else /var/lock.
using vst::lockDirectoryFromEnvironment;

} // namespace vostrel
