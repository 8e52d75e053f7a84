// The serial devices listed from a scratch tree standing for /: by-id names
// first and sorted with their targets, nodes in number order, owners and
// modes, lock files of live and dead processes, a device held by flock, and
// the port numbers the library's mapping gives.
#include "cli/cli_output.h"
#include "ports/serial_ports.h"
#include "tests/ports/named_port.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vostrel::cli {
namespace {

namespace fs = std::filesystem;

// Each test starts from the plain tree that SetUp builds, adds its own locks, holders or mapping,
// and passes the root to listSerialPorts in a PortScan. Several tests then read the result by
// position, relying on the order that the first test pins: the two by-id names at 0 and 1, the
// nodes at 2 to 6. A node or link added to SetUp therefore shifts the indices in those tests.
class SerialPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.valid());
        fs::create_directories(root.file("dev/serial/by-id"));
        fs::create_directories(root.file("lock"));
        // ttyS10 is made before ttyS2 so that neither creation order nor text order gives the
        // expected list. The last three names must not be listed at all.
        for (const char *node :
             {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM0", "ttyUSB1", "tty0", "ttyprintk", "console"})
            std::ofstream(root.file(std::string("dev/") + node)).put('x');
        fs::create_symlink("../../ttyUSB1", root.file("dev/serial/by-id/usb-B_Cable-if00-port0"));
        // The target is written as the system would write it, without the scratch root, so the
        // listing has to resolve it beneath scan.root and not in the real /dev.
        fs::create_symlink("/dev/ttyUSB0", root.file("dev/serial/by-id/usb-A_Cable-if00-port0"));
        ::chmod(root.file("dev/ttyS10").c_str(), 0600);
    }

    std::vector<std::string> paths(const std::vector<SerialPortInfo> &ports) {
        std::vector<std::string> all;
        for (const SerialPortInfo &port : ports)
            all.push_back(port.path);
        return all;
    }

    vsttest::ScratchDir root{"vst-ports"};
};

TEST_F(SerialPorts, ByIdFirstThenNodesInNumberOrder) {
    PortScan scan;
    scan.root = root.path();
    const std::vector<SerialPortInfo> ports = listSerialPorts(scan);
    // As text "ttyS10" sorts before "ttyS2"; by number 2 comes before 10. The paths are expected
    // without the scratch root in front.
    EXPECT_EQ(paths(ports), (std::vector<std::string>{"/dev/serial/by-id/usb-A_Cable-if00-port0",
                                                      "/dev/serial/by-id/usb-B_Cable-if00-port0",
                                                      "/dev/ttyACM0", "/dev/ttyS2", "/dev/ttyS10",
                                                      "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    // A fatal check, because the indexed reads below would run past the end of a shorter list.
    ASSERT_EQ(ports.size(), 7u);
    EXPECT_EQ(ports[0].target, "/dev/ttyUSB0") << "an absolute link";
    EXPECT_EQ(ports[1].target, "/dev/ttyUSB1") << "a relative link";
    EXPECT_EQ(ports[2].target, "");
    // The first character tells the file type, here a regular file where a real port is a
    // character device. Dropping it leaves the nine permission characters, rw------- for the 0600
    // set on ttyS10.
    EXPECT_EQ(modeText(ports[4].mode).substr(1), "rw-------");
    EXPECT_FALSE(ports[2].owner.empty());
    EXPECT_TRUE(ports[2].mayOpen);
    EXPECT_FALSE(ports[2].busy);
}

// The root has not even a dev folder, which must give an empty list and no failure.
TEST_F(SerialPorts, NothingThere) {
    vsttest::ScratchDir empty{"vst-ports-empty"};
    PortScan scan;
    scan.root = empty.path();
    EXPECT_TRUE(listSerialPorts(scan).empty());
}

TEST_F(SerialPorts, HeldByALockFileOrByAnotherProgram) {
    // A lock of this (live) process on ttyUSB0, a stale one on ttyACM0.
    std::ofstream(root.file("lock/LCK..ttyUSB0")) << vst::formatLockContent(::getpid());
    // Linux process numbers stay below 4194304, so no live process can have this one.
    std::ofstream(root.file("lock/LCK..ttyACM0")) << vst::formatLockContent(999999999);
    // A flock belongs to the open file description, not to the process, so a second open of the
    // node in this same process meets the lock and no child is needed.
    const int held = ::open(root.file("dev/ttyS2").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    PortScan scan;
    scan.root = root.path();
    scan.lockDirectory = root.file("lock");
    // The scan has to run while the descriptor is open, since closing it drops the flock. The
    // close comes before the checks so that a fatal one does not leak it.
    const std::vector<SerialPortInfo> ports = listSerialPorts(scan);
    ::close(held);
    ASSERT_EQ(ports.size(), 7u);
    EXPECT_EQ(ports[0].busy, "locked by process " + std::to_string(::getpid()))
        << "the by-id name of a locked node";
    // Index 0 is the by-id link to ttyUSB0 and index 5 the node itself, so one lock file must mark
    // both.
    EXPECT_EQ(ports[5].busy, ports[0].busy);
    EXPECT_FALSE(ports[2].busy) << "a stale lock";
    EXPECT_EQ(ports[3].busy, "locked by another program");

    scan.probe = false;
    EXPECT_FALSE(listSerialPorts(scan)[3].busy) << "not opened without the probe";
}

TEST_F(SerialPorts, PortNumbersFromTheLibrarysMapping) {
    PortScan scan;
    scan.root = root.path();
    const std::string usb1 = root.file("dev/ttyUSB1"), s2 = root.file("dev/ttyS2");
    // The mapper counts from 0 and port numbers from 1: index 0 gives port 1, index 3 gives port
    // 4. The empty answers for 1 and 2 show that a gap does not end the search. It returns paths
    // inside the scratch tree.
    scan.mapper = [&](int index) -> std::optional<std::string> {
        if (index == 0)
            return usb1;
        if (index == 3)
            return s2;
        return std::nullopt;
    };
    const std::vector<SerialPortInfo> ports = listSerialPorts(scan);
    ASSERT_EQ(ports.size(), 7u);
    EXPECT_EQ(ports[1].portNumber, 1) << "a by-id name reaches its node's port";
    EXPECT_EQ(ports[6].portNumber, 1);
    EXPECT_EQ(ports[3].portNumber, 4);
    EXPECT_FALSE(ports[0].portNumber);
}

// The programs on each port named from the tree's proc folder, the kernel
// console, a getty and ModemManager's ports marked, and names from the
// system printed escaped.
TEST_F(SerialPorts, HoldersConsolesGettysAndModemManagerAreMarked) {
    // An ofstream does not create folders, so the parent has to be made first.
    const auto put = [this](const std::string &relative, const std::string &content) {
        fs::create_directories(fs::path(root.file(relative)).parent_path());
        std::ofstream(root.file(relative)) << content;
    };
    // Copies the shape of Linux's /proc: the name in comm ends with a newline, and each entry in
    // fd is a link to the open file.
    const auto holds = [&](const std::string &pid, const std::string &comm,
                           const std::string &node) {
        put("proc/" + pid + "/comm", comm + "\n");
        fs::create_directories(root.file("proc/" + pid + "/fd"));
        fs::create_symlink(root.file(node), root.file("proc/" + pid + "/fd/0"));
    };
    put("sys/class/tty/console/active", "tty0 ttyS2\n");
    holds("4000010", "agetty", "dev/ttyS10");
    holds("4000011", "minicom", "dev/ttyUSB1");
    // It has no fd folder, so it holds no port; that it runs is enough for the advice.
    put("proc/4000012/comm", "ModemManager\n");
    // A further node moves the positions, so this test looks ports up by path.
    put("dev/ttyACM1", "x");
    put("sys/class/tty/ttyACM0/dev", "166:0\n");
    // The major:minor pair leads to the udev record: 166:1 here, c166:1 below.
    put("sys/class/tty/ttyACM1/dev", "166:1\n");
    put("run/udev/data/c166:1", "E:ID_VENDOR=Vostrel\nE:ID_MM_DEVICE_IGNORE=1\n");
    put("sys/class/tty/ttyUSB0/dev", "188:0\n");
    put("run/udev/data/c188:0", "E:ID_USB_INTERFACES=:020201:0a0000:\n");
    // The target does not exist, so following the link would make the port look unlocked.
    fs::create_symlink("/nonexistent", root.file("lock/LCK..ttyUSB0"));
    // The bytes are a terminal's clear-screen sequence and 0xff, which never occurs in UTF-8.
    const std::string evil = "usb-Evil\x1b[2J\xff-if00-port0";
    fs::create_symlink("../../ttyACM0", root.file("dev/serial/by-id/" + evil));

    PortScan scan;
    scan.root = root.path();
    scan.lockDirectory = root.file("lock");
    const std::vector<SerialPortInfo> ports = listSerialPorts(scan);
    const SerialPortInfo &console = *named(ports, "/dev/ttyS2");
    EXPECT_EQ(console.leftOut, "the kernel console ttyS2");
    EXPECT_FALSE(console.busy);
    const SerialPortInfo &getty = *named(ports, "/dev/ttyS10");
    EXPECT_EQ(getty.busy, "process 4000010 (agetty), which has it open");
    EXPECT_EQ(getty.leftOut, "a getty runs on it");
    for (const std::string path : {"/dev/ttyUSB1", "/dev/serial/by-id/usb-B_Cable-if00-port0"}) {
        SCOPED_TRACE(path);
        const SerialPortInfo &held = *named(ports, path);
        EXPECT_EQ(held.busy, "process 4000011 (minicom), which has it open");
        EXPECT_EQ(held.leftOut, "another program holds it");
    }
    const SerialPortInfo &locked = *named(ports, "/dev/ttyUSB0");
    EXPECT_EQ(locked.busy, "its lock file " + root.file("lock/LCK..ttyUSB0") +
                               " is a symbolic link, which is not followed");
    // Busy and left out are separate marks: this port is busy only, the kernel console left out
    // only.
    EXPECT_FALSE(locked.leftOut);
    const std::string advice = "ModemManager may probe it: a udev rule that sets "
                               "ID_MM_DEVICE_IGNORE=1 keeps it away (see vostrel(1))";
    EXPECT_EQ(named(ports, "/dev/ttyACM0")->modemManager, advice) << "CDC ACM";
    EXPECT_EQ(locked.modemManager, advice) << "a modem-class interface";
    EXPECT_FALSE(named(ports, "/dev/ttyACM1")->modemManager) << "kept away already";
    EXPECT_FALSE(named(ports, "/dev/ttyS10")->modemManager);
    // The second scan must read proc afresh. The older list in ports keeps its advice, which the
    // text checks below still need.
    fs::remove(root.file("proc/4000012/comm"));
    EXPECT_FALSE(named(listSerialPorts(scan), "/dev/ttyACM0")->modemManager)
        << "ModemManager does not run";

    const std::string text = portsText(ports, {{1, "/dev/ttyACM0"}}, "discovery");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this.
    EXPECT_EQ(text.rfind("The library's ports, from discovery of the serial devices present:\n"
                         "    port 1: /dev/ttyACM0\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("/dev/serial/by-id/usb-Evil\\x1b[2J\\xff-if00-port0 -> /dev/ttyACM0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("--device /dev/serial/by-id/usb-Evil\\x1b[2J\\xff-if00-port0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "an escape reached the terminal";
    EXPECT_EQ(text.find('\xff'), std::string::npos);
    // A node has no target, so the line ends right after its path, with no arrow.
    EXPECT_NE(text.find("/dev/ttyS10\n    "), std::string::npos);
    EXPECT_NE(text.find("busy: process 4000010 (agetty), which has it open\n"
                        "    left out of discovery: a getty runs on it\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    " + advice + "\n"), std::string::npos) << text;
    // The last argument picks the wording: a variable's name is introduced as one, while a file's
    // path is printed as it is.
    EXPECT_NE(portsText(ports, {}, "ZDK95EG_PORTS")
                  .find("The library's ports, from the environment variable ZDK95EG_PORTS:\n"
                        "    none\n"),
              std::string::npos);
    EXPECT_NE(portsText(ports, {}, "/etc/zdk95eg/ports.conf")
                  .find("The library's ports, from /etc/zdk95eg/ports.conf:\n"),
              std::string::npos);
}

} // namespace
} // namespace vostrel::cli
