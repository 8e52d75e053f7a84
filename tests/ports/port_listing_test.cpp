// The listing both programs show: the port this program has open is its own
// and not busy, the mapping stops at the first port that reaches nothing, and
// each device becomes a row of texts for the window.
#include "link/uucp_lock.h"
#include "ports/port_listing.h"
#include "tests/ports/named_port.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vostrel {
namespace {

namespace fs = std::filesystem;

// Our own lock file and our own lock on the open port would read as another
// program's; marked as ours they do not, and nothing else changes.
TEST(PortListing, TheOpenPortIsThisProgramsOwn) {
    vsttest::ScratchDir root{"vst-listing"};
    ASSERT_TRUE(root.valid());
    fs::create_directories(root.file("dev/serial/by-id"));
    fs::create_directories(root.file("lock"));
    // Plain files of one byte play the serial devices. Nothing here needs a real port, only names
    // under dev that can be opened and locked.
    for (const char *node : {"ttyUSB0", "ttyUSB1"})
        std::ofstream(root.file(std::string("dev/") + node)).put('x');
    // The link target is relative to the link's own folder: from dev/serial/by-id, two steps up is
    // dev, so it reaches dev/ttyUSB0 inside the scratch directory. An absolute /dev/ttyUSB0 would
    // lead out to the machine's real devices.
    fs::create_symlink("../../ttyUSB0", root.file("dev/serial/by-id/usb-Bench-if00-port0"));
    // The lock file holds this process's own id, so ttyUSB0 carries two marks of use: this file
    // and the flock taken below. ttyUSB1 gets the flock alone.
    std::ofstream(root.file("lock/LCK..ttyUSB0")) << vst::formatLockContent(::getpid());
    // A flock belongs to the open file description, not to the process, so a second open of the
    // same file conflicts with it even from within this test. That lets one process play both
    // owners. Both descriptors must stay open until the second listing is done, since closing them
    // drops the locks.
    const int held = ::open(root.file("dev/ttyUSB0").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int other = ::open(root.file("dev/ttyUSB1").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    PortScan scan;
    scan.root = root.path();
    scan.lockDirectory = root.file("lock");
    // The first listing runs without ownDevice and is the control: it shows that the marks do make
    // the port busy, so the later change can come only from setting ownDevice.
    const std::vector<SerialPortInfo> before = listSerialPorts(scan);
    EXPECT_TRUE(named(before, "/dev/ttyUSB0")->busy) << "not marked: our own lock counts";
    EXPECT_FALSE(named(before, "/dev/ttyUSB0")->ours);

    // The own device is given by its by-id link and with the scratch root in front, while the rows
    // carry paths without that root. Both names of the device must still come out as ours.
    scan.ownDevice = root.file("dev/serial/by-id/usb-Bench-if00-port0");
    const std::vector<SerialPortInfo> ports = listSerialPorts(scan);
    ::close(held);
    ::close(other);
    for (const std::string path : {"/dev/ttyUSB0", "/dev/serial/by-id/usb-Bench-if00-port0"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(named(ports, path)->ours);
        EXPECT_FALSE(named(ports, path)->busy);
        EXPECT_EQ(portRow(*named(ports, path)).use, "this tool's port");
    }
    EXPECT_FALSE(named(ports, "/dev/ttyUSB1")->ours);
    // The second device stays busy in the same scan, so marking one port as ours does not switch
    // off the lock check for the others.
    EXPECT_EQ(named(ports, "/dev/ttyUSB1")->busy, "locked by another program");
}

TEST(PortListing, TheMappingEndsAtThePortThatReachesNothing) {
    vsttest::ScratchDir root{"vst-listing"};
    ASSERT_TRUE(root.valid());
    PortScan scan;
    scan.root = root.path();
    // The mapper counts from 0 and the listing from 1: index 1 gives /dev/ttyUSB1, listed as port
    // 2. Index 2 gives nothing, which leaves two entries.
    scan.mapper = [](int index) -> std::optional<std::string> {
        if (index < 2)
            return "/dev/ttyUSB" + std::to_string(index);
        return std::nullopt;
    };
    const PortListing listing = listPorts(scan, "discovery");
    ASSERT_EQ(listing.mapping.size(), 2u);
    EXPECT_EQ(listing.mapping[1].port, 2);
    EXPECT_EQ(listing.mapping[1].device, "/dev/ttyUSB1");
    EXPECT_EQ(listing.source, "discovery");
    // The scratch root has no dev folder, so there are no devices to list. The mapping is filled
    // all the same, as it comes from the mapper and not from the devices found.
    EXPECT_TRUE(listing.devices.empty());

    // This mapper answers for every index, so only the cap MappingShown can end the listing.
    scan.mapper = [](int) -> std::optional<std::string> { return std::string("/dev/ttyS0"); };
    EXPECT_EQ(listPorts(scan, "ZDK95EG_PORTS").mapping.size(),
              static_cast<std::size_t>(MappingShown))
        << "a pattern maps every number";
    scan.mapper = nullptr;
    EXPECT_TRUE(listPorts(scan, "").mapping.empty());

    EXPECT_EQ(mappingSourceText("ZDK95EG_PORTS"), "the environment variable ZDK95EG_PORTS");
    EXPECT_EQ(mappingSourceText("discovery"), "discovery of the serial devices present");
    // The raw escape byte must come out as the four visible characters \x1b, so that a path cannot
    // send control codes to where it is shown.
    EXPECT_EQ(mappingSourceText("/home/u/.config/zdk95eg/ports.conf\x1b"),
              "/home/u/.config/zdk95eg/ports.conf\\x1b");
}

struct RowCase {
    const char *name;
    SerialPortInfo port;
    PortRow row;
};

// The starting point is a free port this user may open, and each row changes only what it is
// about. Mode 0660 on a character device is what the refused row shows as crw-rw----.
SerialPortInfo device(const std::function<void(SerialPortInfo &)> &change) {
    SerialPortInfo port;
    port.path = "/dev/ttyUSB0";
    port.owner = "root";
    port.group = "dialout";
    port.mode = S_IFCHR | 0660;
    port.mayOpen = true;
    change(port);
    return port;
}

// The texts stand in the order path, target, port, access, use, notes, then usable. A port is
// unusable when it may not be opened or is busy; being left out of discovery does not make it so,
// as the kernel console row shows. Two notes are joined with "; ", and control bytes in a path are
// escaped.
const RowCase RowCases[] = {
    {"free", device([](SerialPortInfo &) {}), {"/dev/ttyUSB0", "", "", "yes", "free", "", true}},
    {"a by-id name with its port",
     device([](SerialPortInfo &p) {
         p.path = "/dev/serial/by-id/usb-Bench\x1b-if00-port0";
         p.target = "/dev/ttyUSB0";
         p.portNumber = 2;
     }),
     {"/dev/serial/by-id/usb-Bench\\x1b-if00-port0", "/dev/ttyUSB0", "2", "yes", "free", "", true}},
    {"not allowed",
     device([](SerialPortInfo &p) { p.mayOpen = false; }),
     {"/dev/ttyUSB0", "", "", "no: root:dialout crw-rw----", "free", "", false}},
    {"a getty on the console",
     device([](SerialPortInfo &p) {
         p.path = "/dev/ttyS0";
         p.busy = "process 812 (agetty), which has it open";
         p.leftOut = "a getty runs on it";
     }),
     {"/dev/ttyS0", "", "", "yes", "busy: process 812 (agetty), which has it open",
      "left out of discovery: a getty runs on it", false}},
    {"the kernel console and ModemManager",
     device([](SerialPortInfo &p) {
         p.leftOut = "the kernel console ttyUSB0";
         p.modemManager = "ModemManager may probe it";
     }),
     {"/dev/ttyUSB0", "", "", "yes", "free",
      "left out of discovery: the kernel console ttyUSB0; ModemManager may probe it", true}},
    {"ours",
     device([](SerialPortInfo &p) { p.ours = true; }),
     {"/dev/ttyUSB0", "", "", "yes", "this tool's port", "", true}},
};

TEST(PortListing, EachDeviceAsARow) {
    for (const RowCase &c : RowCases) {
        SCOPED_TRACE(c.name);
        const PortRow row = portRow(c.port);
        // The fields are compared one by one so that a failure names the column that differs.
        EXPECT_EQ(row.path, c.row.path);
        EXPECT_EQ(row.target, c.row.target);
        EXPECT_EQ(row.port, c.row.port);
        EXPECT_EQ(row.access, c.row.access);
        EXPECT_EQ(row.use, c.row.use);
        EXPECT_EQ(row.notes, c.row.notes);
        EXPECT_EQ(row.usable, c.row.usable);
    }
}

} // namespace
} // namespace vostrel
