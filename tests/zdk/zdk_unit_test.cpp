// The library's pure pieces: port patterns, error texts and their cut to the
// callers' buffers, UUCP lock files, wire time and trace lines. Where the
// mapping comes from is in port_mapping_test.cpp.
#include "zdk/baud_rate.h"
#include "zdk/errors.h"
#include "zdk/lock_file.h"
#include "zdk/port_path.h"
#include "zdk/trace.h"

#include "link/unique_fd.h"
#include "tests/support/scratch_dir.h"
#include "zdk/serial_device.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zdk::ErrorCode;

struct PathCase {
    const char *name;
    const char *pattern;
    int32_t index;
    bool ok;
    const char *path;
    ErrorCode error;
};

const PathCase pathCases[] = {
    {"Default", "/dev/ttyS%d", 0, true, "/dev/ttyS0", ErrorCode::None},
    {"UsbAdapter", "/dev/ttyUSB%d", 3, true, "/dev/ttyUSB3", ErrorCode::None},
    {"IndexInMiddle", "/tmp/x%d/link", 12, true, "/tmp/x12/link", ErrorCode::None},
    {"NoConversionNamesOneDevice", "/dev/serial/by-id/usb-adapter", 7, true,
     "/dev/serial/by-id/usb-adapter", ErrorCode::None},
    {"NegativeIndex", "/dev/ttyS%d", -1, false, "", ErrorCode::BadPortIndex},
    {"TwoConversions", "/dev/tty%d%d", 0, false, "", ErrorCode::BadPortPattern},
    {"OtherConversion", "/dev/tty%s", 0, false, "", ErrorCode::BadPortPattern},
    {"TrailingPercent", "/dev/tty%", 0, false, "", ErrorCode::BadPortPattern},
    {"Empty", "", 0, false, "", ErrorCode::BadPortPattern},
};

class PortPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PortPathTest, MapsIndexToDevice) {
    const PathCase &c = GetParam();
    const zdk::PortPathResult r = zdk::portPath(c.pattern, c.index);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
        EXPECT_EQ(r.path, c.path);
    } else {
        EXPECT_EQ(r.error.code, c.error);
        EXPECT_FALSE(r.error.text.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, PortPathTest, ::testing::ValuesIn(pathCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct OpenErrorCase {
    const char *name;
    int errnum;
    ErrorCode code;
    std::vector<const char *> mentions;
};

const OpenErrorCase openErrorCases[] = {
    {"Missing", ENOENT, ErrorCode::DeviceMissing, {"/dev/ttyUSB0", "not found"}},
    {"NoDevice", ENXIO, ErrorCode::DeviceMissing, {"/dev/ttyUSB0", "not found"}},
    {"Permission",
     EACCES,
     ErrorCode::NoPermission,
     {"/dev/ttyUSB0", "uucp", "sudo usermod -aG uucp $USER", "log out"}},
    {"Busy", EBUSY, ErrorCode::PortBusy, {"/dev/ttyUSB0", "in use"}},
    {"NotATerminal", ENOTTY, ErrorCode::OpenFailed, {"/dev/ttyUSB0", "not a serial device"}},
    {"Other", EMFILE, ErrorCode::OpenFailed, {"/dev/ttyUSB0", "Too many open files"}},
};

class OpenErrorTest : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrorTest, CodeAndTextNameTheDevice) {
    const OpenErrorCase &c = GetParam();
    zdk::DeviceAccess access;
    access.known = true;
    access.owner = "root";
    access.group = "uucp";
    access.gid = 10;
    access.mode = 0660;
    const zdk::ErrorReport r = zdk::describeOpenFailure(c.errnum, "/dev/ttyUSB0", access);
    EXPECT_EQ(r.code, c.code);
    for (const char *m : c.mentions)
        EXPECT_NE(r.text.find(m), std::string::npos) << r.text << " lacks " << m;
}

INSTANTIATE_TEST_SUITE_P(Errnos, OpenErrorTest, ::testing::ValuesIn(openErrorCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ErrorTextTest, PermissionWithoutKnownGroupSuggestsDialout) {
    const auto r = zdk::describeOpenFailure(EACCES, "/dev/ttyS0");
    EXPECT_NE(r.text.find("usermod -aG dialout"), std::string::npos) << r.text;
}

// Joining a group is advised only where the group may read and write the
// device, and never joining root; otherwise the text says who may use it.
TEST(ErrorTextTest, PermissionAdviceFollowsTheDevicesAccess) {
    struct Row {
        const char *name;
        std::string owner, group;
        unsigned gid, mode;
        std::vector<std::string> mentions;
        std::vector<std::string> never;
    };
    const Row rows[] = {
        {"group may use it", "root", "dialout", 20, 0660, {"usermod -aG dialout"}, {"udev"}},
        {"owner only",
         "root",
         "root",
         0,
         0600,
         {"owner root", "group root", "mode 0600", "udev", "dialout"},
         {"usermod"}},
        {"group root may use it", "root", "root", 0, 0660, {"mode 0660", "udev"}, {"usermod"}},
        {"group may only read", "root", "uucp", 10, 0640, {"group uucp", "mode 0640"}, {"usermod"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        zdk::DeviceAccess access;
        access.known = true;
        access.owner = row.owner;
        access.group = row.group;
        access.gid = row.gid;
        access.mode = row.mode;
        const auto r = zdk::describeOpenFailure(EACCES, "/dev/ttyUSB3", access);
        EXPECT_EQ(r.code, ErrorCode::NoPermission);
        EXPECT_NE(r.text.find("/dev/ttyUSB3"), std::string::npos) << r.text;
        for (const std::string &m : row.mentions)
            EXPECT_NE(r.text.find(m), std::string::npos) << r.text << " lacks " << m;
        for (const std::string &n : row.never)
            EXPECT_EQ(r.text.find(n), std::string::npos) << r.text << " has " << n;
        EXPECT_LE(zdk::cutText(r.text).size(), r.text.size());
    }
}

TEST(ErrorTextTest, DeviceGroupIsNamedFromTheDevice) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string file = dir.file("tty-like");
    std::ofstream(file) << "";
    struct Case {
        gid_t gid;
        std::string expected;
    };
    const auto nameOf = [](gid_t gid) {
        const group *g = ::getgrgid(gid);
        return g != nullptr ? std::string(g->gr_name) : std::to_string(gid);
    };
    // Our own group is always allowed; others only for root.
    std::vector<Case> cases = {{::getegid(), nameOf(::getegid())}};
    if (::geteuid() == 0) {
        if (const group *dialout = ::getgrnam("dialout"))
            cases.push_back({dialout->gr_gid, "dialout"});
        // A group without a name is given by its number.
        cases.push_back({54321, nameOf(54321)});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), c.gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0620), 0);
        const zdk::DeviceAccess access = zdk::deviceAccess(file);
        EXPECT_TRUE(access.known);
        EXPECT_EQ(access.group, c.expected);
        EXPECT_EQ(access.gid, c.gid);
        EXPECT_EQ(access.mode, 0620u);
    }
    EXPECT_FALSE(zdk::deviceAccess(dir.file("missing")).known);
}

TEST(ErrorTextTest, BusyNamesTheHolderWhenKnown) {
    EXPECT_NE(zdk::describePortBusy("/dev/ttyS1", 4321).text.find("process 4321"),
              std::string::npos);
    EXPECT_EQ(zdk::describePortBusy("/dev/ttyS1", 0).text.find("process 0"), std::string::npos);
}

TEST(ErrorTextTest, EveryCodeHasItsOwnText) {
    std::set<std::string> seen;
    for (int32_t code = 0; code < zdk::ErrorCodeCount; ++code) {
        const char *text = zdk::genericErrorText(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_TRUE(seen.insert(text).second) << "duplicate text for " << code;
    }
    EXPECT_EQ(zdk::genericErrorText(zdk::ErrorCodeCount), nullptr);
    EXPECT_EQ(zdk::genericErrorText(-1), nullptr);
}

TEST(ErrorTextTest, LongTextsAreCutToTheBuffer) {
    struct Case {
        std::string text;
        std::size_t length;
    };
    const std::string ascii300(300, 'a');
    // A two-byte character that would straddle the 256th byte is dropped whole.
    const std::string straddling = std::string(255, 'b') + "\xC3\xA9" + "tail";
    const Case cases[] = {
        {"short", 5},
        {std::string(256, 'c'), 256},
        {ascii300, 256},
        {straddling, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        char buffer[zdk::MaxTextLength + 1 + 8];
        std::memset(buffer, 'Z', sizeof buffer);
        zdk::copyText(buffer, c.text);
        EXPECT_EQ(std::strlen(buffer), c.length);
        EXPECT_EQ(buffer[zdk::MaxTextLength + 1], 'Z') << "wrote past the 257-byte buffer";
    }
}

TEST(ErrorTextTest, LastErrorKeepsTheTextOfEachCode) {
    const std::string longPath = "/dev/" + std::string(400, 'p');
    zdk::setLastError(zdk::describeOpenFailure(ENOENT, longPath));
    EXPECT_EQ(zdk::lastErrorCode(), static_cast<int32_t>(ErrorCode::DeviceMissing));
    EXPECT_LE(zdk::errorTextFor(zdk::lastErrorCode()).size(), zdk::MaxTextLength);
    zdk::setLastError(ErrorCode::Timeout, "ping timed out on /dev/x");
    EXPECT_EQ(zdk::errorTextFor(static_cast<int32_t>(ErrorCode::Timeout)),
              "ping timed out on /dev/x");
    EXPECT_NE(zdk::errorTextFor(999).find("999"), std::string::npos);
}

TEST(ErrorTextTest, ControlCharactersOfPathsAreEscaped) {
    EXPECT_EQ(zdk::printableText("/dev/a\nb\x1b"), "/dev/a\\x0ab\\x1b");
    EXPECT_EQ(zdk::printableText("/dev/\xff\xc3\xa9"), "/dev/\\xff\xc3\xa9");
}

struct LockContentCase {
    const char *name;
    std::string content;
    std::optional<pid_t> pid;
};

std::string binaryPid(uint32_t pid) {
    return std::string(reinterpret_cast<const char *>(&pid), sizeof pid);
}

// Only the convention's two forms are a PID: anything else is no lock we can
// read, and so never taken for a stale one.
TEST(LockFileTest, ContentFormatAndParse) {
    EXPECT_EQ(zdk::formatLockContent(1234), "      1234\n");
    EXPECT_EQ(zdk::formatLockContent(1234).size(), 11u);
    const LockContentCase cases[] = {
        {"ten characters and a newline", "      1234\n", 1234},
        {"ten digits", "2147483647\n", 2147483647},
        {"binary, as old programs wrote it", binaryPid(4321), 4321},
        {"without padding", "1234\n", std::nullopt},
        {"too much padding", "       1234\n", std::nullopt},
        {"blanks after the digits", "  88      \n", std::nullopt},
        {"no newline", "       1234", std::nullopt},
        {"two newlines", "1\n\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"letters", "       abc\n", std::nullopt},
        {"zero", "         0\n", std::nullopt},
        {"digits with a blank inside", "     12 34\n", std::nullopt},
        {"only blanks", "          \n", std::nullopt},
        {"above INT_MAX", "9999999999\n", std::nullopt},
        {"binary zero", binaryPid(0), std::nullopt},
        {"four bytes of text are no binary PID", "123\n", std::nullopt},
        {"a program's own form", "      1234 minicom root\n", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zdk::parseLockContent(c.content), c.pid);
    }
    EXPECT_EQ(zdk::lockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(zdk::lockFileName("ttyS1"), "LCK..ttyS1");
}

std::string readFile(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string &path, const std::string &content) {
    std::ofstream(path) << content;
}

pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// What is at the lock's name before the acquire.
enum class LockKind { None, File, LinkToLock, DanglingLink, Folder };

TEST(LockFileTest, AcquireReleaseBusyAndStale) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string lockPath = dir.file("LCK..ttyUSB9");
    // A lock of a live process elsewhere, for the link to lead to.
    const std::string elsewhere = dir.write("elsewhere", zdk::formatLockContent(::getppid()));
    struct Case {
        const char *name;
        LockKind kind;
        std::string content;
        zdk::LockFile::Outcome outcome;
        pid_t holder;
        const char *foreign; // what a Busy without holder says of the lock
    };
    using Outcome = zdk::LockFile::Outcome;
    const Case cases[] = {
        {"Free", LockKind::None, "", Outcome::Held, 0, ""},
        {"HeldByLiveProcess", LockKind::File, zdk::formatLockContent(::getppid()), Outcome::Busy,
         ::getppid(), ""},
        {"BinaryPidOfALiveProcess", LockKind::File, binaryPid(static_cast<uint32_t>(::getppid())),
         Outcome::Busy, ::getppid(), ""},
        {"StaleOfDeadProcess", LockKind::File, zdk::formatLockContent(deadPid()), Outcome::Held, 0,
         ""},
        {"BinaryPidOfADeadProcess", LockKind::File, binaryPid(static_cast<uint32_t>(deadPid())),
         Outcome::Held, 0, ""},
        {"Garbage", LockKind::File, "garbage", Outcome::Busy, 0, "holds \"garbage\""},
        {"OneAndTwoNewlines", LockKind::File, "1\n\n", Outcome::Busy, 0, "holds \"1\\x0a\\x0a\""},
        {"SymbolicLinkToALock", LockKind::LinkToLock, "", Outcome::Busy, 0,
         "is a symbolic link, which is not followed"},
        {"DanglingLink", LockKind::DanglingLink, "", Outcome::Busy, 0,
         "is a symbolic link, which is not followed"},
        {"Folder", LockKind::Folder, "", Outcome::Busy, 0, "is not a regular file (a folder)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(lockPath);
        switch (c.kind) {
        case LockKind::None:
            break;
        case LockKind::File:
            writeFile(lockPath, c.content);
            break;
        case LockKind::LinkToLock:
            ASSERT_EQ(::symlink(elsewhere.c_str(), lockPath.c_str()), 0);
            break;
        case LockKind::DanglingLink:
            ASSERT_EQ(::symlink(dir.file("nothing-there").c_str(), lockPath.c_str()), 0);
            break;
        case LockKind::Folder:
            ASSERT_EQ(::mkdir(lockPath.c_str(), 0755), 0);
            break;
        }
        struct stat before {};
        ::lstat(lockPath.c_str(), &before);
        {
            zdk::LockFile lock;
            EXPECT_EQ(lock.acquire(dir.path(), "/dev/ttyUSB9"), c.outcome);
            EXPECT_EQ(lock.holder(), c.holder);
            EXPECT_NE(lock.foreign().find(c.foreign), std::string::npos) << lock.foreign();
            EXPECT_EQ(lock.foreign().empty(), c.foreign[0] == '\0') << lock.foreign();
            EXPECT_EQ(lock.path(), lockPath);
            if (c.outcome == Outcome::Held) {
                EXPECT_EQ(readFile(lockPath), zdk::formatLockContent(::getpid()));
                zdk::LockFile second;
                EXPECT_EQ(second.acquire(dir.path(), "/dev/ttyUSB9"), Outcome::Busy);
                EXPECT_EQ(second.holder(), ::getpid());
            }
        }
        if (c.outcome == Outcome::Held) {
            EXPECT_NE(::access(lockPath.c_str(), F_OK), 0) << "lock left behind";
            continue;
        }
        // Another's lock, or what stands in its place, is left as it was.
        struct stat after {};
        ASSERT_EQ(::lstat(lockPath.c_str(), &after), 0) << "removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (c.kind == LockKind::File) {
            EXPECT_EQ(readFile(lockPath), c.content);
        }
    }
    EXPECT_EQ(readFile(elsewhere), zdk::formatLockContent(::getppid()));
}

TEST(LockFileTest, FolderWithoutLocksIsNoError) {
    zdk::LockFile lock;
    EXPECT_EQ(lock.acquire("/nonexistent-lock-folder", "/dev/ttyS0"),
              zdk::LockFile::Outcome::NotUsed);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.note(), "no lock file can be made in /nonexistent-lock-folder: No such file or "
                           "directory");
}

// The signs that the phone is gone are told apart from other errors in one
// place: a gone phone is looked for again, another error is reported as one.
TEST(LineErrors, HangUpSignsAreTheLostPhoneAndEverythingElseAnError) {
    struct Row {
        int errnum;
        zdk::IoStatus status;
    };
    const Row rows[] = {
        {EIO, zdk::IoStatus::HangUp},      {ENXIO, zdk::IoStatus::HangUp},
        {ENODEV, zdk::IoStatus::HangUp},   {EPIPE, zdk::IoStatus::HangUp},
        {EBADF, zdk::IoStatus::Error},     {EINVAL, zdk::IoStatus::Error},
        {EFAULT, zdk::IoStatus::Error},    {ENOMEM, zdk::IoStatus::Error},
        {ENOSPC, zdk::IoStatus::Error},    {EACCES, zdk::IoStatus::Error},
        {ETIMEDOUT, zdk::IoStatus::Error},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::strerror(row.errnum));
        EXPECT_EQ(zdk::lineStatusForErrno(row.errnum), row.status);
    }

    // And the line itself: the other end closed gives a hang-up on read and
    // on write (POLLHUP, a read of 0 or EIO, whichever the kernel gives).
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    vst::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master.valid());
    ASSERT_EQ(::grantpt(master.get()), 0);
    ASSERT_EQ(::unlockpt(master.get()), 0);
    char name[64];
    ASSERT_EQ(::ptsname_r(master.get(), name, sizeof name), 0);
    zdk::SerialDevice line;
    zdk::ErrorReport error;
    ASSERT_TRUE(line.open(name, B57600, zdk::Parity::None, dir.path(), error)) << error.text;
    master.reset();
    uint8_t buffer[8];
    const auto deadline = zdk::Clock::now() + std::chrono::seconds(10);
    EXPECT_EQ(line.readSome(buffer, sizeof buffer, deadline).status, zdk::IoStatus::HangUp);
    EXPECT_EQ(line.writeAll(buffer, sizeof buffer, deadline).status, zdk::IoStatus::HangUp);
}

TEST(BaudRateTest, SupportedRatesAndWireTime) {
    for (int32_t baud : {9600, 57600, 115200})
        EXPECT_TRUE(zdk::speedForBaudRate(baud).has_value()) << baud;
    for (int32_t baud : {0, -57600, 12345, 56000})
        EXPECT_FALSE(zdk::speedForBaudRate(baud).has_value()) << baud;
    // 10 bits a byte, rounded up to whole milliseconds.
    EXPECT_EQ(zdk::wireTimeMs(6, 57600), 2);
    EXPECT_EQ(zdk::wireTimeMs(576, 57600), 100);
    EXPECT_EQ(zdk::wireTimeMs(1, 9600), 2);
    EXPECT_EQ(zdk::wireTimeMs(0, 9600), 0);
}

TEST(TraceTest, FrameLinesShowHexAndDecodedFrame) {
    const zdkproto::Frame ping{1, 0x01, {}};
    EXPECT_EQ(
        zdk::traceFrameLine(zdk::Direction::Sent, ping).rfind("-> 7E 00 01 01 EF 8C  PING", 0), 0u);
    const zdkproto::Frame reply{1, 0x81, {}};
    const std::string line = zdk::traceFrameLine(zdk::Direction::Received, reply);
    EXPECT_EQ(line.rfind("<- 7E 00 01 81 7D 5E 04  PING reply", 0), 0u) << line;
}

TEST(TraceTest, UnwritableTraceFileFails) {
    zdk::ProtocolTrace trace;
    std::string reason;
    EXPECT_FALSE(trace.start("/nonexistent-folder/trace.log", "/dev/ttyS0", reason));
    EXPECT_EQ(reason, std::strerror(ENOENT));
    EXPECT_FALSE(trace.active());
}

} // namespace
