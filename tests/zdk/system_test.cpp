// The system pieces the library and the tool share: outside text escaped for
// printing, files opened only as regular files (links, FIFOs, devices,
// folders, sockets at the name), who holds a device as /proc shows it (a
// scratch tree standing for /, and real processes), and the kernel consoles.
#include "link/device_holders.h"
#include "link/kernel_console.h"
#include "link/outside_text.h"
#include "link/regular_file.h"

#include "tests/support/forked_call.h"
#include "tests/support/holding_child.h"
#include "tests/support/pty_line.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/special_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Outside text.

TEST(OutsideText, ControlsAndBrokenUtf8AreEscapedAndTheRestPasses) {
    const struct {
        const char *name;
        std::string text;
        std::string shown;
    } rows[] = {
        {"plain path", "/dev/serial/by-id/usb-FTDI_A1-if00-port0",
         "/dev/serial/by-id/usb-FTDI_A1-if00-port0"},
        {"an escape sequence", "usb-\x1b[2J\x1b]0;owned\x07-port0",
         "usb-\\x1b[2J\\x1b]0;owned\\x07-port0"},
        {"newline, tab, carriage return, DEL", "a\nb\tc\rd\x7f", "a\\x0ab\\x09c\\x0dd\\x7f"},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"well-formed UTF-8 of two, three and four bytes",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a C1 control (CSI as U+009B)",
         "x\xc2\x9b"
         "2Jy",
         "x\\xc2\\x9b2Jy"},
        {"U+00A0 is no control", "\xc2\xa0", "\xc2\xa0"},
        {"a lone continuation byte", "a\x80z", "a\\x80z"},
        {"a sequence cut short at the end", "a\xe2\x82", "a\\xe2\\x82"},
        {"a sequence cut short by ASCII", "\xe2\x82z", "\\xe2\\x82z"},
        {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"an overlong three-byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"bytes that are never UTF-8", "\xff\xfe", "\\xff\\xfe"},
        {"empty", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(vst::escapedText(row.text), row.shown);
    }
}

// ---------------------------------------------------------------------------
// Regular files.

enum class Target { Missing, Regular, LinkToRegular, DanglingLink, Folder, Fifo, Socket, Device };

struct TargetRow {
    const char *name;
    Target target;
    const char *writeRefusal; // openOwnFileForWriting; "" where it opens
    const char *readRefusal;  // openFileForReading, links followed; "" where it opens
};

const char *const NotFollowed = "a symbolic link, which is not followed";
const char *const NoSuchFile = "No such file or directory";

const TargetRow targetRows[] = {
    {"a missing file", Target::Missing, "", NoSuchFile},
    {"a regular file", Target::Regular, "", ""},
    {"a link to a regular file", Target::LinkToRegular, NotFollowed, ""},
    {"a link that leads nowhere", Target::DanglingLink, NotFollowed, NoSuchFile},
    {"a folder", Target::Folder, "not a regular file (a folder)", "not a regular file (a folder)"},
    {"a FIFO without a reader", Target::Fifo, "not a regular file (a FIFO)",
     "not a regular file (a FIFO)"},
    {"a socket", Target::Socket, "not a regular file (a socket)", "not a regular file (a socket)"},
    {"a character device", Target::Device, "not a regular file (a character device)",
     "not a regular file (a character device)"},
};

class RegularFiles : public ::testing::TestWithParam<TargetRow> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.valid());
        path = dir.file("target");
        prepare();
    }

    // Puts at the name what the row says, afresh.
    void prepare() {
        fs::remove_all(path);
        dir.write("elsewhere.txt", "kept\n");
        special_ = {};
        switch (GetParam().target) {
        case Target::Missing:
            break;
        case Target::Regular:
            dir.write("target", "old content\n");
            break;
        case Target::LinkToRegular:
            ASSERT_EQ(::symlink(dir.file("elsewhere.txt").c_str(), path.c_str()), 0);
            break;
        case Target::DanglingLink:
            ASSERT_EQ(::symlink(dir.file("nowhere.txt").c_str(), path.c_str()), 0);
            break;
        case Target::Folder:
        case Target::Fifo:
        case Target::Socket:
        case Target::Device: {
            const Target t = GetParam().target;
            special_ = vsttest::makeSpecialFile(
                path, t == Target::Folder   ? vsttest::SpecialKind::Folder
                      : t == Target::Fifo   ? vsttest::SpecialKind::Fifo
                      : t == Target::Socket ? vsttest::SpecialKind::Socket
                                            : vsttest::SpecialKind::CharacterDevice);
            // Only root may make a device node; other users test the other kinds.
            if (!special_.made && t == Target::Device)
                GTEST_SKIP() << "mknod needs root";
            ASSERT_TRUE(special_.made);
            break;
        }
        }
        before = {};
        ::lstat(path.c_str(), &before);
    }

    // What is at the name afterwards is what was there before: a refused
    // open changed nothing, here or where a link leads.
    void expectUntouched() {
        struct stat after {};
        EXPECT_EQ(dir.read("elsewhere.txt"), "kept\n");
        EXPECT_FALSE(fs::exists(dir.file("nowhere.txt")));
        if (GetParam().target == Target::Missing) {
            EXPECT_NE(::lstat(path.c_str(), &after), 0);
            return;
        }
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (GetParam().target == Target::Regular) {
            EXPECT_EQ(dir.read("target"), "old content\n");
        }
    }

    vsttest::ScratchDir dir;
    std::string path;
    vsttest::SpecialFile special_;
    struct stat before {};
};

TEST_P(RegularFiles, OnlyARegularFileOfOursIsWrittenAndNoOpenBlocks) {
    const TargetRow &row = GetParam();
    const bool opens = row.writeRefusal[0] == '\0';
    for (const vst::WriteMode mode : {vst::WriteMode::Replace, vst::WriteMode::Append}) {
        const bool append = mode == vst::WriteMode::Append;
        SCOPED_TRACE(append ? "append" : "replace");
        prepare();
        if (IsSkipped())
            return;
        if (!opens) {
            // First in a child: an open that waits on a FIFO fails the test there.
            const std::optional<int> opened = vsttest::callInChild(
                [&] { return vst::openOwnFileForWriting(path, mode).ok() ? 1 : 0; });
            ASSERT_TRUE(opened.has_value()) << "the open did not return";
            EXPECT_EQ(*opened, 0);
        }
        vst::OpenedFile file = vst::openOwnFileForWriting(path, mode);
        ASSERT_EQ(file.ok(), opens) << file.reason;
        if (!opens) {
            EXPECT_EQ(file.reason, row.writeRefusal);
            EXPECT_TRUE(file.wrongKind);
            expectUntouched();
            continue;
        }
        ASSERT_EQ(::write(file.fd.get(), "new\n", 4), 4);
        file.fd.reset();
        const bool kept = append && row.target == Target::Regular;
        EXPECT_EQ(dir.read("target"), kept ? "old content\nnew\n" : "new\n");
    }
}

TEST_P(RegularFiles, OnlyARegularFileIsReadAndNoOpenBlocks) {
    const TargetRow &row = GetParam();
    if (IsSkipped())
        return;
    const bool opens = row.readRefusal[0] == '\0';
    const std::optional<int> opened =
        vsttest::callInChild([&] { return vst::openFileForReading(path).ok() ? 1 : 0; });
    ASSERT_TRUE(opened.has_value()) << "the open did not return";
    EXPECT_EQ(*opened, opens ? 1 : 0);
    const vst::OpenedFile file = vst::openFileForReading(path);
    EXPECT_EQ(file.ok(), opens) << file.reason;
    EXPECT_EQ(file.reason, row.readRefusal);
    // A file meant for the program (a lock) is not reached through a link.
    const vst::OpenedFile own = vst::openOwnFileForReading(path);
    EXPECT_EQ(own.ok(), row.target == Target::Regular) << own.reason;
    if (row.target == Target::LinkToRegular || row.target == Target::DanglingLink) {
        EXPECT_EQ(own.reason, NotFollowed);
    }
    expectUntouched();
}

// What may not be replaced: links are followed, so a link to a device would
// be refused as the device is.
TEST_P(RegularFiles, ANameThatIsNoRegularFileMayNotBeReplaced) {
    const TargetRow &row = GetParam();
    if (IsSkipped())
        return;
    const bool refused = row.target == Target::Folder || row.target == Target::Fifo ||
                         row.target == Target::Socket || row.target == Target::Device;
    const std::optional<std::string> why = vst::nonRegularTarget(path);
    EXPECT_EQ(why.has_value(), refused);
    if (refused) {
        EXPECT_EQ(why.value_or(""), row.readRefusal);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RegularFiles, ::testing::ValuesIn(targetRows),
                         [](const auto &info) { return vsttest::rowName(info.param.name); });

// ---------------------------------------------------------------------------
// Who holds a device, from a scratch tree standing for /.

class DeviceHoldersTree : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.valid());
        root = dir.path();
        for (const char *node :
             {"dev/ttyUSB0", "dev/ttyUSB1", "dev/ttyS0", "dev/ttyS1", "dev/pts/7", "dev/ptmx"})
            put(node, "");
    }
    void put(const std::string &relative, const std::string &content) {
        const fs::path at = fs::path(root) / relative;
        fs::create_directories(at.parent_path());
        std::ofstream(at) << content;
    }
    void descriptor(long pid, int fd, const std::string &node) {
        const fs::path at =
            fs::path(root) / ("proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
        fs::create_directories(at.parent_path());
        fs::create_symlink(fs::path(root) / node, at);
    }
    void process(long pid, const std::string &comm) {
        put("proc/" + std::to_string(pid) + "/comm", comm);
    }
    // A /proc/locks line for node: "major:minor:inode" of the file.
    std::string lockLine(int id, const std::string &marker, long pid, const std::string &node) {
        struct stat status {};
        EXPECT_EQ(::stat((root + "/" + node).c_str(), &status), 0);
        char line[256];
        std::snprintf(line, sizeof line, "%d: %sFLOCK  ADVISORY  WRITE %ld %02x:%02x:%llu 0 EOF\n",
                      id, marker.c_str(), pid, ::major(status.st_dev), ::minor(status.st_dev),
                      static_cast<unsigned long long>(status.st_ino));
        return line;
    }
    std::string path(const std::string &node) const { return root + "/" + node; }

    vsttest::ScratchDir dir{"vst-holders"};
    std::string root;
};

std::string summary(const std::vector<vst::DeviceHolder> &holders) {
    std::string text;
    for (const vst::DeviceHolder &h : holders)
        text += std::to_string(h.pid) + " '" + h.program + "'" + (h.hasOpen ? " open" : "") +
                (h.hasLock ? " lock" : "") + ";";
    return text;
}

TEST_F(DeviceHoldersTree, DescriptorsAndLocksOfOthersNamedByProgram) {
    // minicom: open, no lock of any kind, and a name meant to reach a terminal.
    process(4000001, "mini\x1b[2Jcom\n");
    descriptor(4000001, 3, "dev/ttyUSB0");
    descriptor(4000001, 4, "dev/ttyUSB0");
    // a getty, on stdin and stdout.
    process(4000002, "agetty\n");
    descriptor(4000002, 0, "dev/ttyS0");
    descriptor(4000002, 1, "dev/ttyS0");
    // the far end of pts/7: it holds the master of terminal 7 and the slave too.
    process(4000004, "zdk-phone-emula\n");
    descriptor(4000004, 5, "dev/pts/7");
    descriptor(4000004, 6, "dev/ptmx");
    put("proc/4000004/fdinfo/6", "pos:\t0\nflags:\t02\nmnt_id:\t28\ntty-index:\t7\n");
    // someone else on pts/7, whose master of another terminal does not count.
    process(4000005, "cat\n");
    descriptor(4000005, 0, "dev/pts/7");
    descriptor(4000005, 1, "dev/ptmx");
    put("proc/4000005/fdinfo/1", "pos:\t0\ntty-index:\t8\n");
    // this process, and a folder that is no process.
    descriptor(::getpid(), 9, "dev/ttyS1");
    descriptor(0, 1, "dev/ttyS1");
    fs::create_directories(root + "/proc/self/fd");
    fs::create_symlink(path("dev/ttyS1"), root + "/proc/self/fd/2");
    // Locks: picocom's flock, a waiting one whose process is gone, an OFD
    // lock whose owner the kernel does not say, and one of this process.
    process(4000003, "picocom\n");
    put("proc/locks", lockLine(1, "", 4000003, "dev/ttyUSB1") +
                          lockLine(2, "-> ", 4000006, "dev/ttyUSB1") +
                          lockLine(3, "", -1, "dev/ttyS0") +
                          lockLine(4, "", ::getpid(), "dev/ttyS1") + "5: garbage line\n");

    const std::vector<std::vector<vst::DeviceHolder>> found =
        vst::deviceHolders(root, {path("dev/ttyUSB0"), path("dev/ttyUSB1"), path("dev/ttyS0"),
                                  path("dev/ttyS1"), path("dev/pts/7"), path("dev/missing")});
    ASSERT_EQ(found.size(), 6u);
    EXPECT_EQ(summary(found[0]), "4000001 'mini\\x1b[2Jcom' open;");
    EXPECT_EQ(summary(found[1]), "4000003 'picocom' lock;4000006 '' lock;");
    EXPECT_EQ(summary(found[2]), "0 '' lock;4000002 'agetty' open;");
    EXPECT_EQ(summary(found[3]), "") << "this process is no other";
    EXPECT_EQ(summary(found[4]), "4000005 'cat' open;") << "the far end is no rival";
    EXPECT_EQ(summary(found[5]), "");

    EXPECT_EQ(vst::describeHolders(found[1]),
              "process 4000003 (picocom), which has locked it, and process 4000006, which has "
              "locked it");
    EXPECT_EQ(vst::describeHolders(found[2]),
              "a process, which has locked it, and process 4000002 (agetty), which has it open");
    EXPECT_TRUE(vst::isGetty(found[2][1]));
    EXPECT_FALSE(vst::isGetty(found[1][0]));
    // The descriptors alone leave the lock table unread.
    EXPECT_EQ(
        summary(vst::deviceHolders(root, path("dev/ttyUSB1"), vst::HolderScan::DescriptorsOnly)),
        "");
    EXPECT_EQ(
        summary(vst::deviceHolders(root, path("dev/ttyS0"), vst::HolderScan::DescriptorsOnly)),
        "4000002 'agetty' open;");
    // The same through a link to the node, and one device at a time.
    fs::create_directories(root + "/dev/serial/by-id");
    fs::create_symlink("../../ttyUSB0", root + "/dev/serial/by-id/usb-Cable-if00-port0");
    EXPECT_EQ(summary(vst::deviceHolders(root, path("dev/serial/by-id/usb-Cable-if00-port0"))),
              "4000001 'mini\\x1b[2Jcom' open;");
}

// Processes that go while the scan runs: one whose fd folder is gone after
// the listing, one whose "fd" is no folder, a descriptor closed between the
// listing and the look at it; and a process with more descriptors than one
// read of its folder brings, the holder among those read last.
TEST_F(DeviceHoldersTree, ProcessesThatGoMidScanAndLongFoldersAreHandled) {
    process(4000010, "gone\n");
    process(4000011, "odd\n");
    put("proc/4000011/fd", "");
    process(4000012, "closing\n");
    descriptor(4000012, 3, "dev/ttyUSB0");
    fs::create_symlink(root + "/dev/closed-since", root + "/proc/4000012/fd/4");
    process(4000013, "many\n");
    const std::string many = root + "/proc/4000013/fd";
    for (int fd = 0; fd < 3000; ++fd)
        descriptor(4000013, fd, "dev/ttyS1");
    // The holder is the one the folder lists last (file systems list in an
    // order of their own), far past what one read brings.
    std::string last;
    for (const fs::directory_entry &entry : fs::directory_iterator(many))
        last = entry.path().filename();
    fs::remove(many + "/" + last);
    fs::create_symlink(path("dev/ttyUSB0"), many + "/" + last);

    const std::vector<std::vector<vst::DeviceHolder>> found =
        vst::deviceHolders(root, {path("dev/ttyUSB0"), path("dev/ttyS1")});
    EXPECT_EQ(summary(found[0]), "4000012 'closing' open;4000013 'many' open;");
    EXPECT_EQ(summary(found[1]), "4000013 'many' open;");
}

TEST_F(DeviceHoldersTree, NoProcFolderMeansNoHolders) {
    EXPECT_TRUE(vst::deviceHolders(root, path("dev/ttyUSB0")).empty());
}

// Real processes on the real /proc: a child that holds a pseudo-terminal's
// slave open, and one that holds a file locked.
TEST(HeldByAChild, APseudoTerminalHeldOpenAndAFileHeldLockedAreFound) {
    vsttest::PtyLine pty;
    ASSERT_TRUE(pty.valid());
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string file = dir.write("locked", "x");
    vsttest::HoldingFork child([&] {
        pty.hangUp(); // the child is no far end
        return ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY) >= 0 &&
               ::flock(::open(file.c_str(), O_RDONLY), LOCK_EX) == 0;
    });
    ASSERT_TRUE(child.held());
    const std::vector<std::vector<vst::DeviceHolder>> found =
        vst::deviceHolders("/", {pty.slave(), file});
    ASSERT_EQ(found[0].size(), 1u);
    EXPECT_EQ(found[0][0].pid, child.pid());
    EXPECT_TRUE(found[0][0].hasOpen);
    EXPECT_FALSE(found[0][0].program.empty());
    ASSERT_EQ(found[1].size(), 1u);
    EXPECT_EQ(found[1][0].pid, child.pid());
    EXPECT_TRUE(found[1][0].hasOpen);
    EXPECT_TRUE(found[1][0].hasLock);
    // The descriptors alone: the lock is not looked for.
    const std::vector<vst::DeviceHolder> opened =
        vst::deviceHolders("/", file, vst::HolderScan::DescriptorsOnly);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].hasOpen);
    EXPECT_FALSE(opened[0].hasLock);
}

constexpr unsigned tracingBit = 1u << (CAP_SYS_PTRACE % 32);

// Whether this process may trace any other (CAP_SYS_PTRACE in effect).
bool mayTrace() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    return ::syscall(SYS_capget, &header, caps) == 0 &&
           (caps[CAP_SYS_PTRACE / 32].effective & tracingBit) != 0;
}

// Takes CAP_SYS_PTRACE out of this process's effective set, and out of its
// permitted set too when told.
bool withoutTracing(bool permittedToo) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, caps) != 0)
        return false;
    caps[CAP_SYS_PTRACE / 32].effective &= ~tracingBit;
    if (permittedToo)
        caps[CAP_SYS_PTRACE / 32].permitted &= ~tracingBit;
    return ::syscall(SYS_capset, &header, caps) == 0;
}

// Real processes whose fd folders the scan may open but whose descriptors it
// may not follow, as root without CAP_SYS_PTRACE (the root of a container,
// say) sees another user's processes and root's with more capabilities than
// its own. Those are passed over as a whole; processes it may trace, with few
// descriptors and with many, are still looked through.
TEST(HeldByAChild, ProcessesWhoseDescriptorsAreDeniedArePassedOverOthersAreNot) {
    if (::geteuid() != 0 || !mayTrace())
        GTEST_SKIP() << "needs root with CAP_SYS_PTRACE, to hold the line as another user and "
                        "as a process the scan may not trace";
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    const auto becomeNobody = [&] {
        return ::setgroups(0, nullptr) == 0 && ::setresgid(nogroup, nogroup, nogroup) == 0 &&
               ::setresuid(nobody, nobody, nobody) == 0;
    };
    if (vsttest::callInChild([&] { return becomeNobody() ? 0 : 1; }) != 0)
        GTEST_SKIP() << "user 65534 cannot be taken on here";
    vsttest::PtyLine pty;
    ASSERT_TRUE(pty.valid());
    enum class Owner { OtherUser, RootWithMoreCapabilities, RootLikeTheScan };
    struct Holder {
        const char *name;
        Owner owner;
        int extraDescriptors;
        bool found;
    };
    const Holder rows[] = {
        {"other user, few descriptors", Owner::OtherUser, 0, false},
        {"other user, many descriptors", Owner::OtherUser, 100, false},
        {"root with more capabilities, many descriptors", Owner::RootWithMoreCapabilities, 100,
         false},
        {"root like the scan, few descriptors", Owner::RootLikeTheScan, 0, true},
        {"root like the scan, many descriptors", Owner::RootLikeTheScan, 100, true},
    };
    std::vector<std::unique_ptr<vsttest::HoldingFork>> children;
    for (const Holder &row : rows) {
        children.push_back(std::make_unique<vsttest::HoldingFork>([&] {
            pty.hangUp(); // no far end
            if (::open(pty.slave().c_str(), O_RDWR | O_NOCTTY) < 0)
                return false;
            for (int i = 0; i < row.extraDescriptors; ++i)
                if (::open("/dev/null", O_RDONLY) < 0)
                    return false;
            if (row.owner == Owner::RootWithMoreCapabilities)
                return true;
            if (row.owner == Owner::RootLikeTheScan)
                return withoutTracing(true) && ::prctl(PR_SET_DUMPABLE, 1) == 0;
            return becomeNobody() && ::prctl(PR_SET_DUMPABLE, 1) == 0; // its folder its own again
        }));
        ASSERT_TRUE(children.back()->held()) << row.name;
    }
    // The scan, in a child without CAP_SYS_PTRACE: a bit a row found, 0x80
    // when the other user's descriptors are not denied there after all.
    const std::optional<int> seen = vsttest::callInChild([&] {
        if (!withoutTracing(false))
            return 0x40;
        char link[1];
        const std::string cwd = "/proc/" + std::to_string(children[0]->pid()) + "/cwd";
        if (::readlink(cwd.c_str(), link, sizeof link) >= 0 || errno != EACCES)
            return 0x80;
        int bits = 0;
        for (const vst::DeviceHolder &holder :
             vst::deviceHolders("/", pty.slave(), vst::HolderScan::DescriptorsOnly))
            for (std::size_t i = 0; i < children.size(); ++i)
                if (holder.pid == children[i]->pid() && holder.hasOpen)
                    bits |= 1 << i;
        return bits;
    });
    ASSERT_TRUE(seen.has_value());
    ASSERT_NE(*seen, 0x40) << "capabilities could not be changed";
    if (*seen == 0x80)
        GTEST_SKIP() << "another user's descriptors are not denied to root without "
                        "CAP_SYS_PTRACE here";
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ((*seen >> i & 1) != 0, rows[i].found) << rows[i].name;
}

// ---------------------------------------------------------------------------
// The kernel's consoles.

TEST(KernelConsoles, FromTheActiveListAndTheCommandLine) {
    const struct {
        const char *name;
        const char *active; // nullptr: no such file
        const char *cmdline;
        std::vector<std::string> consoles;
    } rows[] = {
        {"both",
         "tty0 ttyS0\n",
         "BOOT_IMAGE=/vmlinuz console=tty0 console=ttyS1,115200n8 quiet -- console=ttyS9\n",
         {"tty0", "ttyS0", "ttyS1"}},
        {"a device path on the command line",
         nullptr,
         "root=/dev/sda1 console=/dev/ttyAMA0\n",
         {"ttyAMA0"}},
        {"no console= at all", "tty0\n", "quiet splash\n", {"tty0"}},
        {"nothing to read", nullptr, nullptr, {}},
        {"an empty console=", nullptr, "console= quiet\n", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        vsttest::ScratchDir dir;
        ASSERT_TRUE(dir.valid());
        if (row.active != nullptr) {
            fs::create_directories(dir.file("sys/class/tty/console"));
            dir.write("sys/class/tty/console/active", row.active);
        }
        if (row.cmdline != nullptr) {
            fs::create_directories(dir.file("proc"));
            dir.write("proc/cmdline", row.cmdline);
        }
        EXPECT_EQ(vst::kernelConsoles(dir.path()), row.consoles);
    }
    EXPECT_EQ(vst::consoleName("ttyS0,115200n8"), "ttyS0");
}

} // namespace
