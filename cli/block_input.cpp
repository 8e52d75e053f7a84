// Reading the block to write: a regular file of exactly 20 bytes, or 20 bytes
// on standard input and then its end.
#include "cli/block_input.h"

#include "link/regular_file.h"
#include "link/termination_signals.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vostrel::cli {

namespace {

constexpr std::size_t BlockBytes = PucWasByteCount;

std::string exactly() {
    return "; a block is exactly " + std::to_string(BlockBytes) + " bytes";
}

BlockInput refused(const std::string &source, const std::string &why) {
    BlockInput input;
    input.why = "cannot read a block from " + source + ": " + why;
    return input;
}

// Reads from fd until one byte beyond a block has come or the end, waiting
// on a pipe no longer than until a termination signal.
BlockInput readExactly(int fd, const std::string &source) {
    // The one byte to spare is how a longer input shows: got can reach 21 and no more.
    unsigned char bytes[BlockBytes + 1];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // Polling first lets a signal end a wait that read alone would sit through. Without a
        // termination descriptor (negative) only fd is watched, and the timeout of -1 waits
        // without limit.
        pollfd watch[2] = {{fd, POLLIN, 0}, {terminationDescriptor(), POLLIN, 0}};
        if (::poll(watch, watch[1].fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return refused(source, std::strerror(errno));
        }
        // Looked at before the read, so a stop wins over bytes that are ready; those already read
        // are dropped and why stays empty.
        if ((watch[1].revents & POLLIN) != 0) {
            BlockInput input;
            input.stopped = true;
            return input;
        }
        // A pipe may hand over a block in pieces, say 8 bytes and then 12; even at 20 the loop
        // goes on, as only a read of 0 proves the end.
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return refused(source, std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // Reading stopped at byte 21, so the message cannot tell the real length.
    if (got > BlockBytes)
        return refused(source,
                       "more than " + std::to_string(BlockBytes) + " bytes came" + exactly());
    if (got < BlockBytes)
        return refused(source, "only " + std::to_string(got) + " bytes came" + exactly());
    BlockInput input;
    input.block.emplace();
    std::memcpy(input.block->data(), bytes, BlockBytes);
    return input;
}

} // namespace

BlockInput readBlockToWrite(const std::string &file) {
    if (file == "-") {
        if (::isatty(STDIN_FILENO) == 1)
            return refused("standard input",
                           "it is a terminal: name a block FILE, or send the block from a file "
                           "or a pipe");
        return readExactly(STDIN_FILENO, "standard input");
    }
    const vst::OpenedFile opened = vst::openFileForReading(file);
    if (!opened.ok())
        return refused(file, opened.reason);
    struct stat status {};
    // The size is checked first for a message with the real length. When fstat fails, or the file
    // changes after it, the counting in readExactly still decides.
    if (::fstat(opened.fd.get(), &status) == 0 && status.st_size != off_t(BlockBytes))
        return refused(file, "it holds " + std::to_string(status.st_size) + " bytes" + exactly());
    return readExactly(opened.fd.get(), file);
}

} // namespace vostrel::cli
