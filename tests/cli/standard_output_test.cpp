// Whole writes for a script: a failure comes back with its reason, and a
// regular file that took part of a piece is cut back, so no torn line is left.
#include "cli/standard_output.h"
#include "link/unique_fd.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace vostrel::cli {
namespace {

const std::string Line = "2026-12-24T10:15:02.000Z,3.71,3.80,3.60,25.80,21.00,30.25\n";

off_t sizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}

// Two whole lines fit under the limit, the third only in part: it is taken
// back, whether the file is written at its offset or appended to (">>").
TEST(StandardOutput, AFullFileKeepsItsWholeLinesOnly) {
    for (const int append : {0, O_APPEND}) {
        SCOPED_TRACE(append != 0 ? "appended" : "at the offset");
        vsttest::ScratchDir dir;
        ASSERT_TRUE(dir.valid());
        const std::string path = dir.write("out.csv", "header\n");
        const vst::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CLOEXEC | append));
        ASSERT_TRUE(out.valid());
        if (append == 0) {
            ASSERT_EQ(::lseek(out.get(), 0, SEEK_END), 7);
        }
        const off_t whole = 7 + 2 * static_cast<off_t>(Line.size());
        std::optional<std::string> why;
        {
            const vsttest::FileSizeLimit limit(static_cast<rlim_t>(whole + Line.size() / 2));
            ASSERT_TRUE(limit.active());
            EXPECT_FALSE(writeWhole(out.get(), Line));
            EXPECT_FALSE(writeWhole(out.get(), Line));
            why = writeWhole(out.get(), Line);
        }
        EXPECT_EQ(why, std::string("File too large"));
        EXPECT_EQ(sizeOf(out.get()), whole) << "the torn line is taken back";
        EXPECT_EQ(dir.read("out.csv"), "header\n" + Line + Line);
        // The next whole line follows the last whole one.
        EXPECT_FALSE(writeWhole(out.get(), Line));
        EXPECT_EQ(dir.read("out.csv"), "header\n" + Line + Line + Line);
    }
}

TEST(StandardOutput, EachFailureComesBackWithItsReason) {
    const vst::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    EXPECT_EQ(writeWhole(full.get(), Line), std::string("No space left on device"));

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const vst::UniqueFd writeEnd(ends[1]);
    ::close(ends[0]);
    // Where SIGPIPE is ignored, the closed pipe is a failure like any other.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(writeWhole(writeEnd.get(), Line), std::string("Broken pipe"));
    std::signal(SIGPIPE, previous);

    EXPECT_EQ(writeWhole(-1, Line), std::string("Bad file descriptor"));
    const vst::UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(writeWhole(readOnly.get(), Line), std::string("Bad file descriptor"));
}

TEST(StandardOutput, AWholeWriteSaysNothing) {
    vsttest::ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    const vst::UniqueFd out(::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.valid());
    const std::string big(1 << 20, 'x');
    EXPECT_FALSE(writeWhole(out.get(), big));
    EXPECT_EQ(sizeOf(out.get()), off_t(big.size()));
}

} // namespace
} // namespace vostrel::cli
