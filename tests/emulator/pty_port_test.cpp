// The pseudo-terminal and its link: the library's line settings are visible
// from our side, closing our side hangs the library's up, and links are only
// ever replaced or removed when they are ours.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "emulator/pty_port.h"
#include "emulator/wire_time.h"
#include "link/unique_fd.h"
#include "tests/support/scratch_dir.h"

namespace {

// Opens real pseudo-terminals and symbolic links and checks both from the outside, using the
// system calls another process would use. The PtyPort tests hold the master through the port and
// open the slave by its path, so settings, bytes and the hang-up cross the kernel's terminal
// layer. The Link tests need no terminal: a link may dangle, so invented /dev/pts targets are
// enough, and each test works in its own scratch directory.
TEST(PtyPort, LineSpeedSetOnTheSlaveIsSeenOnTheMaster) {
    std::string error;
    auto port = emu::PtyPort::open(error);
    ASSERT_TRUE(port) << error;
    vst::UniqueFd slave(::open(port->slavePath().c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(slave) << port->slavePath();
    for (speed_t speed : {B9600, B115200, B57600}) {
        termios tio{};
        ASSERT_EQ(::tcgetattr(slave.get(), &tio), 0);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ASSERT_EQ(::tcsetattr(slave.get(), TCSANOW, &tio), 0);
        EXPECT_EQ(port->baud(), emu::baudFromSpeed(speed));
    }
}

TEST(PtyPort, RawBothWaysAndHangUpWhenClosed) {
    std::string error;
    auto port = emu::PtyPort::open(error);
    ASSERT_TRUE(port) << error;
    vst::UniqueFd slave(::open(port->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(slave);
    // Bytes that a cooked terminal would translate or swallow pass unchanged.
    const uint8_t sent[] = {0x7e, 0x0d, 0x0a, 0x03, 0x04, 0x11, 0x13, 0x00, 0xff};
    ASSERT_EQ(::write(port->masterFd(), sent, sizeof sent), ssize_t(sizeof sent));
    // Wait for the bytes first, since the slave is non-blocking and an early read would fail.
    pollfd p{slave.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    uint8_t got[32];
    ASSERT_EQ(::read(slave.get(), got, sizeof got), ssize_t(sizeof sent));
    EXPECT_EQ(0, std::memcmp(got, sent, sizeof sent));
    // And nothing was echoed back to us.
    EXPECT_LT(::read(port->masterFd(), got, sizeof got), 0);

    // Destroying the port closes the master. The slave then reports POLLHUP, which poll sets
    // without being asked for it, and writing to it fails with EIO.
    port.reset();
    p = {slave.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    EXPECT_LT(::write(slave.get(), sent, 1), 0);
    EXPECT_EQ(errno, EIO);
}

class Link : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    std::string target() const {
        char buffer[256] = {};
        // readlink adds no terminator, so the string is built from the returned length. An empty
        // result means there is no link to read.
        const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        return n < 0 ? std::string() : std::string(buffer, std::size_t(n));
    }
    vsttest::ScratchDir dir;
    // Uses dir, so it must stay declared after it.
    std::string link = dir.file("tty0");
    std::string error;
};

TEST_F(Link, CreatedAndReplacedInPlace) {
    ASSERT_TRUE(emu::pointLinkAt(link, "/dev/pts/98", error)) << error;
    EXPECT_EQ(target(), "/dev/pts/98");
    ASSERT_TRUE(emu::pointLinkAt(link, "/dev/pts/99", error)) << error;
    EXPECT_EQ(target(), "/dev/pts/99");
    // Counting the directory's entries finds a leftover under any name; only tty0 itself may
    // remain.
    std::size_t entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary link left behind";
}

TEST_F(Link, OtherFilesAreNeverReplaced) {
    { std::ofstream(link) << "user data"; }
    EXPECT_FALSE(emu::pointLinkAt(link, "/dev/pts/1", error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    // Reading the file back shows that the refused call left its content alone, not just its name.
    std::ifstream in(link);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "user data");

    // The parent directory does not exist, so creating the link has to fail.
    EXPECT_FALSE(emu::pointLinkAt(dir.file("missing/tty0"), "/dev/pts/1", error));
}

TEST_F(Link, RemovedOnlyWhileItPointsAtOurTerminal) {
    ASSERT_TRUE(emu::pointLinkAt(link, "/dev/pts/5", error));
    emu::removeLinkTo(link, "/dev/pts/6"); // taken over by someone else: keep it
    EXPECT_EQ(target(), "/dev/pts/5");
    emu::removeLinkTo(link, "/dev/pts/5");
    struct stat info {};
    // lstat looks at the link itself. stat would follow it and also fail for a link that is still
    // there but points at a missing terminal.
    EXPECT_NE(::lstat(link.c_str(), &info), 0);
    { std::ofstream(link) << "x"; }
    emu::removeLinkTo(link, "/dev/pts/5"); // a plain file: keep it
    EXPECT_EQ(::lstat(link.c_str(), &info), 0);
}

} // namespace
