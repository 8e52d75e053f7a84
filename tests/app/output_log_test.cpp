// OutputLog: created afresh, each line in the file as soon as it is written,
// and a failed write told once.
#include "app/output_log.h"
#include "link/unique_fd.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/forked_call.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vostrel {
namespace {

TEST(OutputLog, ReplacesOldContentAndWritesEachLineAtOnce) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    std::string old;
    for (int i = 0; i < 500; ++i)
        old += "a line of an earlier run\n";
    const std::string path = dir.write("output.log", old);

    TextLog log;
    ASSERT_TRUE(log.open(path.c_str()));
    EXPECT_TRUE(log.isOpen());
    EXPECT_EQ(dir.read("output.log"), "") << "opening empties the file";

    log.printf("Using ComPort %d\n", 3);
    EXPECT_EQ(dir.read("output.log"), "Using ComPort 3\n") << "a line is in the file at once";
    log.printf("BaudRate %ld\n", 57600L);
    log.printf("\n%s\n", "Version 1");
    const std::string expected = "Using ComPort 3\nBaudRate 57600\n\nVersion 1\n";
    EXPECT_EQ(dir.read("output.log"), expected);
    EXPECT_FALSE(log.failed());

    log.printf("HWId: %d, %s\n", -5, "Kestrel");
    log.close();
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(dir.read("output.log"), expected + "HWId: -5, Kestrel\n");

    log.printf("after close %d\n", 1);
    EXPECT_EQ(dir.read("output.log"), expected + "HWId: -5, Kestrel\n");
}

// A log that cannot be written (a full disk; here a file size limit, which
// fails a write as a full disk does) says so once on stderr.
TEST(OutputLog, AFailedWriteIsToldOnceOnStderr) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("output.log");
    TextLog log;
    ASSERT_TRUE(log.open(path.c_str()));
    // Standard error into a pipe: a file would be held to the limit as well.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
    const vst::UniqueFd readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);
    std::fflush(stderr);
    const vst::UniqueFd savedStderr(::dup(STDERR_FILENO));
    ASSERT_TRUE(savedStderr.valid());
    ASSERT_EQ(::dup2(writeEnd.get(), STDERR_FILENO), STDERR_FILENO);
    {
        const vsttest::FileSizeLimit limit(4);
        ASSERT_TRUE(limit.active());
        log.printf("Using ComPort %d\n", 1);
        log.printf("BaudRate %ld\n", 57600L);
    }
    std::fflush(stderr);
    ::dup2(savedStderr.get(), STDERR_FILENO);
    char buffer[512];
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    const std::string said(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_TRUE(log.failed());
    EXPECT_EQ(said, "vostreltool: cannot write the log " + path + ": File too large\n");
    log.close();
}

TEST(OutputLog, ClosesOnDestruction) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    {
        TextLog log;
        ASSERT_TRUE(log.open(dir.file("out.log").c_str()));
        log.printf("%s\n", "kept");
    }
    EXPECT_EQ(dir.read("out.log"), "kept\n");
}

TEST(OutputLog, UncreatableFileFails) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    std::filesystem::create_directory(dir.file("folder"));
    for (const std::string &path :
         {dir.file("no/such/dir.log"), dir.file("folder"), std::string()}) {
        SCOPED_TRACE(path);
        TextLog log;
        EXPECT_FALSE(log.open(path.c_str()));
        EXPECT_FALSE(log.isOpen());
        log.printf("ignored %d\n", 1);
        log.flush();
        log.close();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

// The log is a file of ours: a link planted at its name is not followed, and
// a FIFO, a device or a folder there is refused, never waited on, never
// written into, in either mode.
TEST(OutputLog, OnlyARegularFileIsWrittenAndNeverThroughALink) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string elsewhere = dir.write("elsewhere.txt", "someone's file\n");
    ASSERT_EQ(::symlink(elsewhere.c_str(), dir.file("link.log").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere.txt").c_str(), dir.file("dangling.log").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.log"));
    const struct {
        const char *name;
        std::string path;
        std::string reason;
        int errnum;
    } rows[] = {
        {"a planted link", dir.file("link.log"), "a symbolic link, which is not followed", ELOOP},
        {"a link that leads nowhere", dir.file("dangling.log"),
         "a symbolic link, which is not followed", ELOOP},
        {"a FIFO", dir.file("fifo.log"), "not a regular file (a FIFO)", EINVAL},
        {"a character device", "/dev/null", "not a regular file (a character device)", EINVAL},
        {"a folder", dir.file("folder.log"), "not a regular file (a folder)", EISDIR},
    };
    for (const auto &row : rows) {
        for (const TextLog::Mode mode : {TextLog::Mode::Replace, TextLog::Mode::Append}) {
            SCOPED_TRACE(std::string(row.name) +
                         (mode == TextLog::Mode::Append ? ", appending" : ", replacing"));
            const std::optional<int> opened = vsttest::callInChild([&] {
                TextLog log;
                return log.open(row.path.c_str(), mode) ? 1 : 0;
            });
            ASSERT_EQ(opened, 0) << "opened, or hung";
            TextLog log;
            errno = 0;
            EXPECT_FALSE(log.open(row.path.c_str(), mode));
            EXPECT_EQ(errno, row.errnum);
            EXPECT_EQ(log.openError(), row.reason);
            EXPECT_FALSE(log.isOpen());
        }
    }
    EXPECT_EQ(dir.read("elsewhere.txt"), "someone's file\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere.txt")));
    // A later open of a regular file says nothing of the earlier failure.
    TextLog log;
    ASSERT_TRUE(log.open(dir.file("output.log").c_str()));
    EXPECT_EQ(log.openError(), "");
}

} // namespace
} // namespace vostrel
