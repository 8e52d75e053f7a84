// The block write-block (and restore) sends to a phone: exactly 20 bytes from
// a regular file or standard input, anything else refused with its reason
// before a phone is touched.
#include "cli/block_input.h"
#include "link/unique_fd.h"
#include "tests/support/pty_line.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/special_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

namespace vostrel::cli {
namespace {

// Each source of a block is fed to readBlockToWrite, and the result must hold either the 20 bytes
// or a reason. Files are made in a scratch folder and given by path, while pipes, a device and a
// terminal are put in place of descriptor 0 and asked for with "-". That descriptor belongs to the
// whole process, so StandardInputFrom has to put it back before the next test. The block is the
// words 1 to 10, low byte first, and its length is given because a plain literal would end at the
// first zero byte.
const std::string Block = std::string("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00"
                                      "\x07\x00\x08\x00\x09\x00\x0a\x00",
                                      20);

struct FileRow {
    const char *name;
    // An empty path returned from here means the file could not be made, and the test stops there
    // instead of blaming the reader.
    std::function<std::string(vsttest::ScratchDir &)> make; // returns the path to give
    const char *says;                                       // empty: the block is read
};

// Refusals come from two checks: the kind of file, then its size. Neither /dev/zero nor a folder
// gets as far as a byte count in its message.
const FileRow fileRows[] = {
    {"a block file", [](vsttest::ScratchDir &d) { return d.write("ok.blk", Block); }, ""},
    {"a link to one",
     [](vsttest::ScratchDir &d) {
         d.write("ok.blk", Block);
         // The link's target is relative, so it is resolved from the link's own folder and not
         // from the working directory.
         return ::symlink("ok.blk", d.file("link.blk").c_str()) == 0 ? d.file("link.blk") : "";
     },
     ""},
    {"21 bytes", [](vsttest::ScratchDir &d) { return d.write("long.blk", Block + "x"); },
     "long.blk: it holds 21 bytes; a block is exactly 20 bytes"},
    {"19 bytes", [](vsttest::ScratchDir &d) { return d.write("short.blk", Block.substr(1)); },
     "short.blk: it holds 19 bytes; a block is exactly 20 bytes"},
    {"a text file",
     [](vsttest::ScratchDir &d) {
         // The text is 51 bytes with its line feed, the number the message must give.
         return d.write("notes.txt", "calibrated on Tuesday; values from the bench sheet\n");
     },
     "notes.txt: it holds 51 bytes; a block is exactly 20 bytes"},
    {"an empty file", [](vsttest::ScratchDir &d) { return d.write("empty.blk", ""); },
     "empty.blk: it holds 0 bytes"},
    {"no such file", [](vsttest::ScratchDir &d) { return d.file("nosuch.blk"); },
     "nosuch.blk: No such file or directory"},
    {"/dev/zero", [](vsttest::ScratchDir &) { return std::string("/dev/zero"); },
     "cannot read a block from /dev/zero: not a regular file (a character device)"},
    {"a FIFO, never waited on",
     [](vsttest::ScratchDir &d) {
         // Nobody opens the other end, so a plain blocking open for reading would hang the test
         // here.
         return vsttest::makeSpecialFile(d.file("pipe"), vsttest::SpecialKind::Fifo).made
                    ? d.file("pipe")
                    : "";
     },
     "pipe: not a regular file (a FIFO)"},
    {"a folder", [](vsttest::ScratchDir &d) { return d.path(); }, "not a regular file (a folder)"},
};

TEST(BlockToWrite, FromAFileExactlyTwentyBytes) {
    for (const FileRow &row : fileRows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row keeps a file made by one row, such as ok.blk, out of the next.
        vsttest::ScratchDir dir;
        ASSERT_TRUE(dir.valid());
        const std::string path = row.make(dir);
        ASSERT_FALSE(path.empty()) << "could not make the file";
        const BlockInput input = readBlockToWrite(path);
        // A refused source is not reported as a stop, so this holds for the good rows and the bad
        // ones.
        EXPECT_FALSE(input.stopped);
        if (*row.says == '\0') {
            ASSERT_TRUE(input.block.has_value()) << input.why;
            EXPECT_EQ(std::string(input.block->begin(), input.block->end()), Block);
            continue;
        }
        EXPECT_FALSE(input.block.has_value());
        // Position 0 makes this a check of the beginning; the rest is searched for, because the
        // scratch folder's path stands between them.
        EXPECT_EQ(input.why.rfind("cannot read a block from ", 0), 0u) << input.why;
        EXPECT_NE(input.why.find(row.says), std::string::npos) << input.why;
    }
}

// Standard input replaced by fd for the test's length.
class StandardInputFrom {
  public:
    // The member is initialised before the body runs, so the old descriptor 0 is duplicated before
    // dup2 replaces it. The caller keeps fd and still has to close it.
    explicit StandardInputFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    // saved_ is destroyed only after this body, so the duplicate is still there to copy back.
    ~StandardInputFrom() { ::dup2(saved_.get(), STDIN_FILENO); }
    StandardInputFrom(const StandardInputFrom &) = delete;
    StandardInputFrom &operator=(const StandardInputFrom &) = delete;

  private:
    vst::UniqueFd saved_;
};

struct PipeRow {
    const char *name;
    std::string sent; // then the pipe is closed
    const char *says; // empty: the block is read
};

const PipeRow pipeRows[] = {
    {"20 bytes", Block, ""},
    {"21 bytes", Block + "\n", "standard input: more than 20 bytes came; a block is exactly 20"},
    {"5 bytes", "12345", "standard input: only 5 bytes came; a block is exactly 20 bytes"},
    {"nothing", "", "only 0 bytes came"},
};

TEST(BlockToWrite, FromStandardInputTwentyBytesThenItsEnd) {
    for (const PipeRow &row : pipeRows) {
        SCOPED_TRACE(row.name);
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        // Held until the end of the loop's round, past the join, so the writer does not meet a
        // pipe without a reader and SIGPIPE.
        vst::UniqueFd readEnd(ends[0]);
        // The thread owns the write end and closes it. Without that close the 20-byte row would
        // wait for a further byte, since only the end of input tells 20 bytes from 21.
        std::thread writer([fd = ends[1], sent = row.sent] {
            // In two pieces, as a pipe may bring them.
            const std::size_t half = sent.size() / 2;
            ssize_t done = ::write(fd, sent.data(), half);
            done += ::write(fd, sent.data() + half, sent.size() - half);
            (void)done;
            ::close(fd);
        });
        const StandardInputFrom input(readEnd.get());
        const BlockInput got = readBlockToWrite("-");
        // Joined before the checks, because a failed ASSERT returns from the test and destroying a
        // thread still joinable ends the process.
        writer.join();
        if (*row.says == '\0') {
            ASSERT_TRUE(got.block.has_value()) << got.why;
            EXPECT_EQ(std::string(got.block->begin(), got.block->end()), Block);
            continue;
        }
        EXPECT_FALSE(got.block.has_value());
        EXPECT_NE(got.why.find(row.says), std::string::npos) << got.why;
    }
}

TEST(BlockToWrite, AnEndlessStandardInputIsRefusedAfterOneByteMore) {
    const vst::UniqueFd zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(zero.valid());
    // As a path this device is refused for its kind; as standard input it is read, and the count
    // alone refuses it. A reader that waits for the end would not return.
    const StandardInputFrom input(zero.get());
    const BlockInput got = readBlockToWrite("-");
    EXPECT_FALSE(got.block.has_value());
    EXPECT_EQ(got.why, "cannot read a block from standard input: more than 20 bytes came; a "
                       "block is exactly 20 bytes");
}

TEST(BlockToWrite, ATerminalOnStandardInputIsRefusedNotWaitedOn) {
    vsttest::PtyLine line;
    ASSERT_TRUE(line.valid());
    // O_NOCTTY keeps the test process from taking this terminal as its controlling one.
    const vst::UniqueFd terminal(::open(line.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(terminal.valid());
    const StandardInputFrom input(terminal.get());
    // Nothing is typed on the line, so a read that waits for input would block here.
    const BlockInput got = readBlockToWrite("-");
    EXPECT_FALSE(got.block.has_value());
    EXPECT_NE(got.why.find("standard input: it is a terminal"), std::string::npos) << got.why;
}

} // namespace
} // namespace vostrel::cli
