// The serial devices listed from a scratch tree standing for /: by-id names
// first and sorted with their targets, nodes in number order, owners and
// modes, lock files of live and dead processes, a device held by flock, and
// the port numbers the library's mapping gives.
#include "cli/serial_ports.h"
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

class SerialPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.valid());
        fs::create_directories(root.file("dev/serial/by-id"));
        fs::create_directories(root.file("lock"));
        for (const char *node :
             {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM0", "ttyUSB1", "tty0", "ttyprintk", "console"})
            std::ofstream(root.file(std::string("dev/") + node)).put('x');
        fs::create_symlink("../../ttyUSB1", root.file("dev/serial/by-id/usb-B_Cable-if00-port0"));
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
    EXPECT_EQ(paths(ports), (std::vector<std::string>{"/dev/serial/by-id/usb-A_Cable-if00-port0",
                                                      "/dev/serial/by-id/usb-B_Cable-if00-port0",
                                                      "/dev/ttyACM0", "/dev/ttyS2", "/dev/ttyS10",
                                                      "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    ASSERT_EQ(ports.size(), 7u);
    EXPECT_EQ(ports[0].target, "/dev/ttyUSB0") << "an absolute link";
    EXPECT_EQ(ports[1].target, "/dev/ttyUSB1") << "a relative link";
    EXPECT_EQ(ports[2].target, "");
    EXPECT_EQ(modeText(ports[4].mode).substr(1), "rw-------");
    EXPECT_FALSE(ports[2].owner.empty());
    EXPECT_TRUE(ports[2].mayOpen);
    EXPECT_FALSE(ports[2].busy);
}

TEST_F(SerialPorts, NothingThere) {
    vsttest::ScratchDir empty{"vst-ports-empty"};
    PortScan scan;
    scan.root = empty.path();
    EXPECT_TRUE(listSerialPorts(scan).empty());
}

TEST_F(SerialPorts, HeldByALockFileOrByAnotherProgram) {
    // A lock of this (live) process on ttyUSB0, a stale one on ttyACM0.
    std::ofstream(root.file("lock/LCK..ttyUSB0")) << vst::formatLockContent(::getpid());
    std::ofstream(root.file("lock/LCK..ttyACM0")) << vst::formatLockContent(999999999);
    const int held = ::open(root.file("dev/ttyS2").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    PortScan scan;
    scan.root = root.path();
    scan.lockDirectory = root.file("lock");
    const std::vector<SerialPortInfo> ports = listSerialPorts(scan);
    ::close(held);
    ASSERT_EQ(ports.size(), 7u);
    EXPECT_EQ(ports[0].busy, "locked by process " + std::to_string(::getpid()))
        << "the by-id name of a locked node";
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

} // namespace
} // namespace vostrel::cli
