// The library's pure pieces: port patterns, error texts and their cut to the
// callers' buffers, UUCP lock files, wire time and trace lines. Where the
// mapping comes from is in port_mapping_test.cpp.
#include "zdk/baud_rate.h"
#include "zdk/errors.h"
#include "zdk/lock_file.h"
#include "zdk/port_path.h"
#include "zdk/trace.h"

#include "link/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/forked_call.h"
#include "tests/support/holding_child.h"
#include "tests/support/pty_line.h"
#include "tests/support/scratch_dir.h"
#include "zdk/own_terminal.h"
#include "zdk/serial_device.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using zdk::ErrorCode;

// One row of the port pattern table. `path` is compared only when `ok` is true and `error` only
// when it is false, so the field that does not apply holds "" or None.
struct PathCase {
    const char *name;
    const char *pattern;
    int32_t index;
    bool ok;
    const char *path;
    ErrorCode error;
};

// The index replaces the single %d: "/dev/ttyUSB%d" with 3 gives "/dev/ttyUSB3". A pattern without
// a conversion names one device and ignores the index, so 7 changes nothing there. An index of -1
// has its own code, BadPortIndex, because the pattern itself is in order; the other refusals
// concern the pattern.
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

// A refused mapping must carry a text as well as its code, since the text is what a caller can
// show.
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

// The row's name becomes the suffix of the test's name. GoogleTest takes only letters, digits and
// underscores there and wants each name once, so a new row needs a unique name without blanks.
INSTANTIATE_TEST_SUITE_P(Patterns, PortPathTest, ::testing::ValuesIn(pathCases),
                         [](const auto &info) { return std::string(info.param.name); });

// `mentions` lists fragments that must all occur in the text, in any order. The wording around
// them may change without breaking a row.
struct OpenErrorCase {
    const char *name;
    int errnum;
    ErrorCode code;
    std::vector<const char *> mentions;
};

// ENOENT and ENXIO share one code, as the device is missing either way. ENOTTY and EMFILE share
// OpenFailed and are told apart by text alone; for EMFILE that text is the system's own message
// for the errno.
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

// The access is filled in by hand, so the outcome does not depend on the devices of the machine
// running the test. Group uucp, a gid other than 0 and mode 0660 together let the EACCES row
// expect the usermod advice with that group's name.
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

// Without the access argument nothing is known of the device's group, and the advice falls back to
// dialout.
TEST(ErrorTextTest, PermissionWithoutKnownGroupSuggestsDialout) {
    const auto r = zdk::describeOpenFailure(EACCES, "/dev/ttyS0");
    EXPECT_NE(r.text.find("usermod -aG dialout"), std::string::npos) << r.text;
}

// Joining a group is advised only where the group may read and write the
// device, and never joining root; otherwise the text says who may use it.
TEST(ErrorTextTest, PermissionAdviceFollowsTheDevicesAccess) {
    // `mentions` must all be found in the text and `never` must all be absent. The second list
    // catches wrong advice that stands beside the right one.
    struct Row {
        const char *name;
        std::string owner, group;
        unsigned gid, mode;
        std::vector<std::string> mentions;
        std::vector<std::string> never;
    };
    // The middle digit of the mode decides first: 6 in 0660 lets the group read and write, 4 in
    // 0640 only read, 0 in 0600 nothing. The third row has the 6 but gid 0, so it still gets no
    // usermod. The first row also forbids "udev": the two kinds of advice do not appear together.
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
        // The cut may shorten a text or leave it alone, but must not make it longer.
        EXPECT_LE(zdk::cutText(r.text).size(), r.text.size());
    }
}

TEST(ErrorTextTest, DeviceGroupIsNamedFromTheDevice) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string file = dir.file("tty-like");
    // A plain file stands in for the device, because only its group and mode are looked at.
    std::ofstream(file) << "";
    struct Case {
        gid_t gid;
        std::string expected;
    };
    // Gives the group's name, or its number in decimal if the system knows no name for it. The
    // name is copied at once, as getgrgid returns a pointer to storage that the next lookup may
    // overwrite.
    const auto nameOf = [](gid_t gid) {
        const group *g = ::getgrgid(gid);
        return g != nullptr ? std::string(g->gr_name) : std::to_string(gid);
    };
    // Our own group is always allowed; others only for root.
    std::vector<Case> cases = {{::getegid(), nameOf(::getegid())}};
    // Giving a file to a group one does not belong to needs privilege, so an ordinary user checks
    // just the first case.
    if (::geteuid() == 0) {
        if (const group *dialout = ::getgrnam("dialout"))
            cases.push_back({dialout->gr_gid, "dialout"});
        // A group without a name is given by its number.
        cases.push_back({54321, nameOf(54321)});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // A uid of -1 tells chown to leave the owner as it is, so only the group changes.
        ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), c.gid), 0);
        // Setting the mode explicitly makes the umask irrelevant. The expected 0620 below holds
        // the permission bits alone, without the file type bits that stat puts in the same field.
        ASSERT_EQ(::chmod(file.c_str(), 0620), 0);
        const zdk::DeviceAccess access = zdk::deviceAccess(file);
        EXPECT_TRUE(access.known);
        EXPECT_EQ(access.group, c.expected);
        EXPECT_EQ(access.gid, c.gid);
        EXPECT_EQ(access.mode, 0620u);
    }
    // A path that cannot be examined gives `known` false, which callers must check before they use
    // the other fields.
    EXPECT_FALSE(zdk::deviceAccess(dir.file("missing")).known);
}

// A holder of 0 means the process is not known. The text must then leave the process out instead
// of naming "process 0".
TEST(ErrorTextTest, BusyNamesTheHolderWhenKnown) {
    EXPECT_NE(zdk::describePortBusy("/dev/ttyS1", 4321).text.find("process 4321"),
              std::string::npos);
    EXPECT_EQ(zdk::describePortBusy("/dev/ttyS1", 0).text.find("process 0"), std::string::npos);
}

// Codes run without a gap from 0 to ErrorCodeCount - 1, and a number outside that range gives
// null. A new code without a text stops at the null check, which must come first because a
// std::string cannot be built from null. A text copied from another code fails the insert into
// `seen`.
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
    // A text of exactly 256 bytes is kept whole and one of 300 is cut to 256. In the last row 255
    // letters are followed by a two-byte character in bytes 256 and 257; a cut at 256 would leave
    // half of it, so the result is 255 long.
    const Case cases[] = {
        {"short", 5},
        {std::string(256, 'c'), 256},
        {ascii300, 256},
        {straddling, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.size());
        // The buffer has room for the longest text and its terminator, then 8 guard bytes.
        char buffer[zdk::MaxTextLength + 1 + 8];
        // Filling with 'Z' first shows two things: strlen can stop only at a terminator that
        // copyText wrote, and the first guard byte still holds 'Z' if nothing ran past the end.
        std::memset(buffer, 'Z', sizeof buffer);
        zdk::copyText(buffer, c.text);
        EXPECT_EQ(std::strlen(buffer), c.length);
        EXPECT_EQ(buffer[zdk::MaxTextLength + 1], 'Z') << "wrote past the 257-byte buffer";
    }
}

// A last error can be set from a whole report or from a code and a text, and its text is looked up
// by code. The 405-character path makes a report longer than the limit, so the lookup has to
// return a cut text. A code that was not set and is not known, 999, still gives a text that
// contains the number.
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

// A newline or escape byte in a device name could break up a log line or steer a terminal, so each
// is written as \x and two hex digits. Valid UTF-8 stays readable: c3 a9 is one character and
// passes, while ff cannot occur in UTF-8 and is escaped.
TEST(ErrorTextTest, ControlCharactersOfPathsAreEscaped) {
    EXPECT_EQ(zdk::printableText("/dev/a\nb\x1b"), "/dev/a\\x0ab\\x1b");
    EXPECT_EQ(zdk::printableText("/dev/\xff\xc3\xa9"), "/dev/\\xff\xc3\xa9");
}

// An empty `pid` means the content must not be read as a lock at all, which is different from a
// lock whose process is dead.
struct LockContentCase {
    const char *name;
    std::string content;
    std::optional<pid_t> pid;
};

// The four bytes are in the machine's own order, as a program that writes its pid_t straight to
// the file would leave them.
std::string binaryPid(uint32_t pid) {
    return std::string(reinterpret_cast<const char *>(&pid), sizeof pid);
}

// Only the convention's two forms are a PID: anything else is no lock we can
// read, and so never taken for a stale one.
TEST(LockFileTest, ContentFormatAndParse) {
    // The number is set right in ten columns: six blanks and 1234, then the newline, 11 bytes in
    // all.
    EXPECT_EQ(zdk::formatLockContent(1234), "      1234\n");
    EXPECT_EQ(zdk::formatLockContent(1234).size(), 11u);
    // Most of the refused text rows are also 11 bytes long, so the length alone does not decide. "
    // 88      \n" fails because the blanks follow the digits, and "9999999999\n" because the value
    // does not fit an int. "123\n" is as long as a binary PID but consists of text, so it is not
    // taken for one.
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

// A missing file reads as an empty string, so a check for absence needs access or lstat instead.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// content is there for the next line to read. The folder must exist already.
void writeFile(const std::string &path, const std::string &content) {
    std::ofstream(path) << content;
}

// Returns the PID of a child that has ended. The wait is needed: until it is reaped, an ended
// child is still a process to the kernel and a test for life would find it. The child leaves by
// _exit so that it does not run the test program's exit handlers or flush its buffers a second
// time.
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
    // The name follows from the device given to acquire below: "LCK.." and the last part of
    // /dev/ttyUSB9.
    const std::string lockPath = dir.file("LCK..ttyUSB9");
    // A lock of a live process elsewhere, for the link to lead to.
    const std::string elsewhere = dir.write("elsewhere", zdk::formatLockContent(::getppid()));
    // `holder` is 0 when the lock is taken and also when no PID can be read from what stands
    // there. An empty `foreign` demands that the lock has nothing to say.
    struct Case {
        const char *name;
        LockKind kind;
        std::string content;
        zdk::LockFile::Outcome outcome;
        pid_t holder;
        const char *foreign; // what a Busy without holder says of the lock
    };
    using Outcome = zdk::LockFile::Outcome;
    // The parent process serves as the live holder, since it is running and is not this process. A
    // lock with a dead PID, in text or binary form, is taken over. Content that is no PID gives
    // Busy with holder 0, because nobody can tell whether its owner still runs.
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
        // Clears what the row before left, including the folder. For a link it removes the link
        // itself, so the file `elsewhere` survives.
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
        // lstat describes a link and not its target, which the comparison further down relies on.
        // In the row without a file the call fails and `before` stays zero, but that row ends in
        // Held and does not use it.
        struct stat before {};
        ::lstat(lockPath.c_str(), &before);
        {
            // The inner block matters: the lock is given up by the destructor at its end, before
            // the checks that the file is gone.
            zdk::LockFile lock;
            EXPECT_EQ(lock.acquire(dir.path(), "/dev/ttyUSB9"), c.outcome);
            EXPECT_EQ(lock.holder(), c.holder);
            EXPECT_NE(lock.foreign().find(c.foreign), std::string::npos) << lock.foreign();
            // Searching for an empty string succeeds on any text, so the check above says nothing
            // in rows without a `foreign`. This one makes those rows require an empty answer.
            EXPECT_EQ(lock.foreign().empty(), c.foreign[0] == '\0') << lock.foreign();
            EXPECT_EQ(lock.path(), lockPath);
            if (c.outcome == Outcome::Held) {
                EXPECT_EQ(readFile(lockPath), zdk::formatLockContent(::getpid()));
                // A second lock object in the same process is refused too, with our own PID as the
                // holder. Holding the lock already does not count as permission to take it again.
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
        // The same inode shows that the entry was not deleted and made anew, and the same mode
        // that neither its type nor its permissions changed.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (c.kind == LockKind::File) {
            EXPECT_EQ(readFile(lockPath), c.content);
        }
    }
    // The link to this file was not written through either.
    EXPECT_EQ(readFile(elsewhere), zdk::formatLockContent(::getppid()));
}

// A missing lock folder gives NotUsed and not Busy, so a caller can go on without a lock. The
// reason is kept in note() for the caller to report.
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
    // The first four say that the device or its other end is gone. The rest point to a bad call, a
    // lack of resources or rights, or a timeout, where looking for the phone again would hide the
    // cause.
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
    vsttest::PtyLine pty;
    ASSERT_TRUE(pty.valid());
    zdk::SerialDevice line;
    zdk::ErrorReport error;
    ASSERT_TRUE(line.open(pty.slave(), B57600, zdk::Parity::None, dir.path(), error)) << error.text;
    pty.hangUp();
    uint8_t buffer[8];
    // One absolute deadline serves both calls. Ten seconds is an upper bound for a slow machine;
    // the hang-up has to be reported as such and not as a timeout.
    const auto deadline = zdk::Clock::now() + std::chrono::seconds(10);
    EXPECT_EQ(line.readSome(buffer, sizeof buffer, deadline).status, zdk::IoStatus::HangUp);
    EXPECT_EQ(line.writeAll(buffer, sizeof buffer, deadline).status, zdk::IoStatus::HangUp);
}

TEST(BaudRateTest, SupportedRatesAndWireTime) {
    for (int32_t baud : {9600, 57600, 115200})
        EXPECT_TRUE(zdk::speedForBaudRate(baud).has_value()) << baud;
    // A rate must match exactly. 56000 lies close to 57600 but has no termios speed constant, and
    // a negative rate is not taken by its size.
    for (int32_t baud : {0, -57600, 12345, 56000})
        EXPECT_FALSE(zdk::speedForBaudRate(baud).has_value()) << baud;
    // 10 bits a byte, rounded up to whole milliseconds.
    EXPECT_EQ(zdk::wireTimeMs(6, 57600), 2);
    // 576 bytes are 5760 bits, exactly 100 ms at 57600 baud, so nothing is added. The 6 bytes
    // above take 1.04 ms and become 2, as does a single byte at 9600 baud; no bytes take no time.
    EXPECT_EQ(zdk::wireTimeMs(576, 57600), 100);
    EXPECT_EQ(zdk::wireTimeMs(1, 9600), 2);
    EXPECT_EQ(zdk::wireTimeMs(0, 9600), 0);
}

// rfind with position 0 can match only at the start, so each check is for a prefix and leaves the
// rest of the line open. The reply's 7D 5E is a byte 7E inside the frame, escaped as in HDLC (7E
// xor 20 is 5E): the hex shows the bytes as they go over the wire, while the words after it come
// from the decoded frame.
TEST(TraceTest, FrameLinesShowHexAndDecodedFrame) {
    const zdkproto::Frame ping{1, 0x01, {}};
    EXPECT_EQ(
        zdk::traceFrameLine(zdk::Direction::Sent, ping).rfind("-> 7E 00 01 01 EF 8C  PING", 0), 0u);
    const zdkproto::Frame reply{1, 0x81, {}};
    const std::string line = zdk::traceFrameLine(zdk::Direction::Received, reply);
    EXPECT_EQ(line.rfind("<- 7E 00 01 81 7D 5E 04  PING reply", 0), 0u) << line;
}

// The folder does not exist, so the start fails for root as well. The reason is the bare system
// message without the path, and the trace stays inactive.
TEST(TraceTest, UnwritableTraceFileFails) {
    zdk::ProtocolTrace trace;
    std::string reason;
    EXPECT_FALSE(trace.start("/nonexistent-folder/trace.log", "/dev/ttyS0", reason));
    EXPECT_EQ(reason, std::strerror(ENOENT));
    EXPECT_FALSE(trace.active());
}

} // namespace

namespace {

using vsttest::PtyLine;

// What a person's terminal has: line editing and echo, 9600 baud.
termios cookedSettings(int fd) {
    termios tio{};
    ::tcgetattr(fd, &tio);
    // The flags are added to what the line already has, so its control characters and other
    // settings stay. They are ones that raw mode has to clear, which makes a missing restore
    // visible. The function only builds the settings; the caller applies them.
    tio.c_lflag |= ICANON | ECHO | ISIG;
    tio.c_iflag |= ICRNL | IXON;
    tio.c_oflag |= OPOST | ONLCR;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    return tio;
}

// Compares field by field, since comparing the whole structures as bytes would also take in
// padding.
void expectSameLine(const termios &a, const termios &b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(::cfgetospeed(&a), ::cfgetospeed(&b));
    EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
}

// The line is left as it was found: a terminal stays usable after a run.
TEST(SerialLine, SettingsArePutBackOnClose) {
    PtyLine pty;
    ASSERT_TRUE(pty.valid());
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // The settings are set and read through the master end, which on Linux acts on the slave's
    // settings. The test can thus watch the line without opening it a second time.
    const termios cooked = cookedSettings(pty.master());
    ASSERT_EQ(::tcsetattr(pty.master(), TCSANOW, &cooked), 0);
    // Reads the settings back instead of comparing with `cooked`, because the kernel need not keep
    // each bit as it was asked for.
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.master(), &before), 0);
    {
        zdk::SerialDevice line;
        zdk::ErrorReport error;
        ASSERT_TRUE(line.open(pty.slave(), B57600, zdk::Parity::Even, dir.path(), error))
            << error.text;
        termios during{};
        ASSERT_EQ(::tcgetattr(pty.master(), &during), 0);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while open";
        // A change of speed while open must not replace the remembered settings: close has to go
        // back to the state before open, 9600 baud, and not to 57600.
        EXPECT_TRUE(line.setSpeed(B115200, error)) << error.text;
        line.close();
        termios after{};
        ASSERT_EQ(::tcgetattr(pty.master(), &after), 0);
        expectSameLine(after, before);
        // Once more through the destructor, after a second open.
        ASSERT_TRUE(line.open(pty.slave(), B9600, zdk::Parity::None, dir.path(), error))
            << error.text;
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.master(), &after), 0);
    expectSameLine(after, before);
}

// A driver that offers low-latency mode, as USB serial drivers do: asked for
// at open, put back at close; one that has it already is left alone.
struct FakeDriver {
    // The state is static because get and set are static functions with no object to hold it. It
    // outlives a row, so each row must set `flags` and `refuse` and clear `setTo` before it opens
    // a line.
    static inline int flags = 0;
    static inline bool refuse = false;
    static inline std::vector<int> setTo;
    static int get(int, serial_struct *settings) {
        // ENOTTY is the usual answer of a driver that does not know the request. Its system text
        // turns up in the note that the last row expects.
        if (refuse) {
            errno = ENOTTY;
            return -1;
        }
        *settings = {};
        settings->flags = flags;
        return 0;
    }
    static int set(int, const serial_struct *settings) {
        // Each call is recorded and also takes effect, so a later get sees the new flags as with a
        // real driver.
        setTo.push_back(settings->flags);
        flags = settings->flags;
        return 0;
    }
};

TEST(SerialLine, LowLatencyModeIsSetWhereOfferedAndPutBack) {
    const zdk::SerialDriver driver{FakeDriver::get, FakeDriver::set};
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const struct {
        const char *name;
        int flagsBefore;
        bool refuse;
        // Both lists hold all set calls since the row began, not just those of one step. In the
        // first row open sets both flags and close then sets ASYNC_SKIP_TEST alone, so
        // `setAtClose` has two entries. That flag is there to show that bits other than low
        // latency are kept.
        std::vector<int> setWhileOpen, setAtClose;
        const char *note;
    } rows[] = {
        {"offered and off",
         ASYNC_SKIP_TEST,
         false,
         {ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY},
         {ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY, ASYNC_SKIP_TEST},
         ""},
        {"already on", ASYNC_LOW_LATENCY, false, {}, {}, ""},
        {"not offered", 0, true, {}, {}, "offers no low-latency mode (Inappropriate ioctl"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FakeDriver::flags = row.flagsBefore;
        FakeDriver::refuse = row.refuse;
        FakeDriver::setTo.clear();
        PtyLine pty;
        ASSERT_TRUE(pty.valid());
        zdk::SerialDevice line("/", driver);
        zdk::ErrorReport error;
        ASSERT_TRUE(line.open(pty.slave(), B57600, zdk::Parity::None, dir.path(), error))
            << error.text;
        EXPECT_EQ(FakeDriver::setTo, row.setWhileOpen);
        const std::vector<std::string> notes = line.takeNotes();
        if (row.note[0] == '\0') {
            EXPECT_TRUE(notes.empty()) << notes.front();
        } else {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_NE(notes[0].find(row.note), std::string::npos) << notes[0];
            EXPECT_NE(notes[0].find(pty.slave()), std::string::npos) << notes[0];
        }
        // takeNotes hands the notes over and empties the list, so each note is reported once.
        EXPECT_TRUE(line.takeNotes().empty()) << "taken once";
        line.close();
        EXPECT_EQ(FakeDriver::setTo, row.setAtClose);
        EXPECT_EQ(FakeDriver::flags, row.flagsBefore);
    }
    // A pseudo-terminal's real driver refuses, and that is only a note.
    PtyLine pty;
    ASSERT_TRUE(pty.valid());
    // Built without a driver argument, so this line talks to the system's own driver.
    zdk::SerialDevice line;
    zdk::ErrorReport error;
    ASSERT_TRUE(line.open(pty.slave(), B57600, zdk::Parity::None, dir.path(), error)) << error.text;
    const std::vector<std::string> notes = line.takeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("offers no low-latency mode"), std::string::npos) << notes[0];
}

// Terminals of this program or of the machine are refused before anything is
// opened; the kernel's consoles are found by name under the root.
TEST(SerialLine, TerminalsOfOurOwnAreRefused) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // The scratch folder plays the root of the file system, with its own dev, sys and proc. The
    // rows that use it do not depend on the consoles of the real machine.
    const std::string root = dir.path();
    std::filesystem::create_directories(dir.file("dev"));
    // Plain files are enough as nodes, because the decision rests on names and links and not on
    // what kind of file is there.
    for (const char *node :
         {"ttyS0", "ttyS1", "ttyS2", "tty3", "tty", "console", "ttyUSB0", "tty99"})
        writeFile(dir.file(std::string("dev/") + node), "");
    std::filesystem::create_directories(dir.file("sys/class/tty/console"));
    writeFile(dir.file("sys/class/tty/console/active"), "tty0 ttyS0\n");
    std::filesystem::create_directories(dir.file("proc"));
    // The device name ends at the comma: "ttyS1,115200n8" has to be read as ttyS1, without the
    // line settings.
    writeFile(dir.file("proc/cmdline"), "quiet console=ttyS1,115200n8\n");
    ASSERT_EQ(::symlink(dir.file("dev/ttyS0").c_str(), dir.file("console-link").c_str()), 0);

    // An empty `what` means the path may be used. A link is judged by its target, so console-link
    // gives the same text as ttyS0. Linux has virtual consoles up to tty63, which leaves tty99
    // out. A path with nothing behind it is no terminal of ours; its absence is for the open to
    // report.
    const struct {
        const char *name;
        std::string root, path;
        std::optional<std::string> what;
    } rows[] = {
        {"the active kernel console", root, dir.file("dev/ttyS0"), "the kernel console ttyS0"},
        {"a link to it", root, dir.file("console-link"), "the kernel console ttyS0"},
        {"the console= of the command line", root, dir.file("dev/ttyS1"),
         "the kernel console ttyS1"},
        {"a virtual console", root, dir.file("dev/tty3"), "a virtual console"},
        {"the controlling terminal's name", root, dir.file("dev/tty"),
         "/dev/tty, this program's own terminal"},
        {"the console's name", root, dir.file("dev/console"), "the system console /dev/console"},
        {"another port", root, dir.file("dev/ttyS2"), std::nullopt},
        {"a USB adapter", root, dir.file("dev/ttyUSB0"), std::nullopt},
        {"a number beyond the virtual consoles", root, dir.file("dev/tty99"), std::nullopt},
        {"nothing there", root, dir.file("dev/ttyS7"), std::nullopt},
        {"the real /dev/tty", "/", "/dev/tty", "/dev/tty, this program's own terminal"},
        {"the real /dev/console", "/", "/dev/console", "the system console /dev/console"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zdk::ownTerminal(row.root, row.path), row.what);
        // The permitted rows name plain files or nothing at all, so there is no line to open in
        // them.
        if (!row.what)
            continue;
        zdk::SerialDevice line(row.root);
        zdk::ErrorReport error;
        EXPECT_FALSE(line.open(row.path, B57600, zdk::Parity::None, dir.path(), error));
        EXPECT_FALSE(line.isOpen());
        EXPECT_EQ(error.code, ErrorCode::OpenFailed);
        // The text from ownTerminal is put into the sentence after "it is", so a new reason must
        // be worded to fit there.
        EXPECT_EQ(error.text, "Refusing " + row.path + ": it is " + *row.what +
                                  ", not a line to a phone; name the phone's serial port instead");
    }
}

// The terminal a program runs in is its own, under any name.
TEST(SerialLine, TheControllingTerminalIsRefused) {
    PtyLine pty;
    ASSERT_TRUE(pty.valid());
    // This runs in a child because a new session and controlling terminal would stay with the test
    // program. setsid also fails for the leader of a process group, which a freshly forked child
    // is not. The results 10, 11 and 12 tell which step failed.
    const std::optional<int> what = vsttest::callInChild([&] {
        // A session of its own, whose first terminal opened becomes its controlling one.
        if (::setsid() < 0)
            return 10;
        // Opened without O_NOCTTY, unlike the other tests, since here the line is meant to become
        // the controlling terminal. The ioctl asks for it outright.
        const int fd = ::open(pty.slave().c_str(), O_RDWR);
        if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
            return 11;
        ::close(fd);
        // The descriptor is closed by now, but the terminal stays the session's controlling one,
        // so it must be recognised without an open descriptor.
        const auto reason = zdk::ownTerminal("/", pty.slave());
        return reason == std::optional<std::string>("this program's controlling terminal") ? 0 : 12;
    });
    EXPECT_EQ(what, 0);
    // The same path is free for the parent: the answer depends on the process that asks and not on
    // the device alone.
    EXPECT_EQ(zdk::ownTerminal("/", pty.slave()), std::nullopt) << "not this process's terminal";
}

// Another program that has the line open, with no lock of any kind, is seen
// before the open and named.
TEST(SerialLine, AnotherProgramHoldingTheLineIsNamed) {
    PtyLine pty;
    ASSERT_TRUE(pty.valid());
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // O_NOCTTY keeps the line from becoming the test's own terminal, which would be refused for
    // another reason. This descriptor stays open to the end, and the last open still succeeds, so
    // a descriptor of our own does not count as another program.
    const vst::UniqueFd held(::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    const pid_t sleeper = vsttest::startHoldingChild(held.get());
    ASSERT_GT(sleeper, 0);
    zdk::SerialDevice line;
    zdk::ErrorReport error;
    // The result is stored and checked only after the child is killed and reaped, so a failed
    // check leaves no process behind. The wait also makes sure that its descriptor is closed
    // before the line is opened again.
    const bool opened = line.open(pty.slave(), B57600, zdk::Parity::None, dir.path(), error);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    EXPECT_FALSE(opened);
    EXPECT_EQ(error.code, ErrorCode::PortBusy);
    EXPECT_EQ(error.text, "Serial port " + pty.slave() + " is in use by process " +
                              std::to_string(sleeper) + " (sleep), which has it open");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no lock file was taken";
    // Once it is gone, the line is free.
    EXPECT_TRUE(line.open(pty.slave(), B57600, zdk::Parity::None, dir.path(), error)) << error.text;
}

// A lock on the line by a process whose descriptors cannot be seen (another
// user's; here, /proc stands in a scratch folder): the line is refused once
// open, before anything is changed on it, and the locker named as far as
// the kernel tells.
TEST(SerialLine, ALockByAProcessNotSeenRefusesTheLine) {
    // Four ways to lock a file on Linux, which the kernel tracks differently. For a record lock,
    // F_GETLK tells the PID of the holder. A lock of an open file description has no single owning
    // process and gives -1 there, and flock offers no query for its holder. `pidTold` follows from
    // this.
    enum class Kind { Flock, RecordWrite, RecordRead, OpenFileDescription };
    const struct {
        const char *name;
        Kind kind;
        bool pidTold;
    } rows[] = {{"flock", Kind::Flock, false},
                {"fcntl write lock", Kind::RecordWrite, true},
                {"fcntl read lock", Kind::RecordRead, true},
                {"lock of an open file description", Kind::OpenFileDescription, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        PtyLine pty;
        ASSERT_TRUE(pty.valid());
        vsttest::ScratchDir dir;
        ASSERT_TRUE(dir.valid());
        // An empty proc folder means that no process can be found by its descriptors, so the
        // refusal has to come from the lock itself.
        std::filesystem::create_directories(dir.file("root/proc"));
        std::filesystem::create_directories(dir.file("locks"));
        // The descriptor is left open on purpose. Closing it would drop the lock before the line
        // is tried.
        vsttest::HoldingFork locker([&] {
            const int fd = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0)
                return false;
            if (row.kind == Kind::Flock)
                return ::flock(fd, LOCK_EX) == 0;
            // Zero start and length with SEEK_SET cover the whole file. The zeroed structure also
            // sets l_pid to 0, which F_OFD_SETLK requires.
            struct flock lock {};
            // A read lock conflicts only with a write lock, so the library sees this row's lock
            // only if it tests for writing.
            lock.l_type = row.kind == Kind::RecordRead ? F_RDLCK : F_WRLCK;
            lock.l_whence = SEEK_SET;
            return ::fcntl(fd, row.kind == Kind::OpenFileDescription ? F_OFD_SETLK : F_SETLK,
                           &lock) == 0;
        });
        ASSERT_TRUE(locker.held());
        termios before{};
        ASSERT_EQ(::tcgetattr(pty.master(), &before), 0);

        zdk::SerialDevice line(dir.file("root"));
        zdk::ErrorReport error;
        // 9600 baud differs from the 38400 that a new pseudo-terminal has on Linux, so a setting
        // applied too early would show in the speed compared below.
        EXPECT_FALSE(line.open(pty.slave(), B9600, zdk::Parity::Even, dir.file("locks"), error));
        EXPECT_EQ(error.code, ErrorCode::PortBusy);
        EXPECT_EQ(error.text, "Serial port " + pty.slave() + " is in use by " +
                                  (row.pidTold ? "process " + std::to_string(locker.pid())
                                               : std::string("another process")));
        termios after{};
        ASSERT_EQ(::tcgetattr(pty.master(), &after), 0);
        EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before)) << "the line is as it was";
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("locks"))) << "no lock file was left";

        locker.end();
        // The same object is used again after its refusal, so a failed open must leave it ready
        // for another try.
        EXPECT_TRUE(line.open(pty.slave(), B9600, zdk::Parity::Even, dir.file("locks"), error))
            << error.text;
    }
}

// The trace is a file of ours: never written through a planted link, never
// waited on as a FIFO.
TEST(TraceTest, ALinkOrAFifoAtTheTracesNameIsRefused) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string elsewhere = dir.write("elsewhere", "someone's file\n");
    ASSERT_EQ(::symlink(elsewhere.c_str(), dir.file("link.log").c_str()), 0);
    // Opening a FIFO for writing waits until somebody reads from it, and nobody does here. A trace
    // that opened it in the plain way would hang.
    ASSERT_EQ(::mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
    const struct {
        const char *name;
        std::string reason;
    } rows[] = {{"link.log", "a symbolic link, which is not followed"},
                {"fifo.log", "not a regular file (a FIFO)"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir.file(row.name);
        // The first try runs in a child, so that a hang or a wrong start ends this row and does
        // not stall the whole test program. The child answers 0 when the start was refused.
        const std::optional<int> started = vsttest::callInChild([&] {
            zdk::ProtocolTrace trace;
            std::string reason;
            return trace.start(file, "/dev/ttyS0", reason) ? 1 : 0;
        });
        ASSERT_EQ(started, 0) << "started, or hung";
        // Repeated in this process because the child returns only a number, and the text of the
        // reason has to be checked too. By now the refusal is known not to hang.
        zdk::ProtocolTrace trace;
        std::string reason;
        EXPECT_FALSE(trace.start(file, "/dev/ttyS0", reason));
        EXPECT_EQ(reason, row.reason);
        EXPECT_FALSE(trace.active());
    }
    // Read after both tries: the link's target has been neither emptied nor added to.
    EXPECT_EQ(readFile(elsewhere), "someone's file\n");
    // A regular file there is emptied and written.
    const std::string file = dir.write("trace.log", std::string(5000, 'x'));
    zdk::ProtocolTrace trace;
    std::string reason;
    ASSERT_TRUE(trace.start(file, "/dev/ttyS0", reason)) << reason;
    // The trace is stopped before the file is read, so the check sees it finished. The old 5000
    // letters are longer than the few lines written here, so some 'x' would remain if the file had
    // not been emptied at the start.
    trace.stop();
    EXPECT_EQ(readFile(file).find('x'), std::string::npos);
    EXPECT_NE(readFile(file).find("trace started on /dev/ttyS0"), std::string::npos);
}

} // namespace
