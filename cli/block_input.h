// The block a command writes to a phone (write-block, restore), from a file
// or from standard input: exactly the 20 bytes of a block, no more and no
// fewer, so that a slip (a text file, a longer file, /dev/zero) never ends up
// in a phone's calibration. The window's Read File is more lenient (the first
// 20 bytes of a longer file count); this is the command line's own rule.
#pragma once

#include "block/pucwas.h"

#include <optional>
#include <string>

namespace vostrel::cli {

struct BlockInput {
    std::optional<PucWasRecord> block;
    // When there is no block: why not, naming where it was read from
    // ("cannot read a block from notes.txt: it holds 57 bytes; a block is
    // exactly 20").
    std::string why;
    // A termination signal came while standard input was waited for.
    bool stopped = false;
};

// file is a path, or "-" for standard input. A path must name a regular file
// (links followed; the open never waits, so a FIFO is refused). Standard
// input may be a file or a pipe, but not a terminal; it is read up to one
// byte beyond a block, so that an endless source is refused rather than read
// for good, and a termination signal ends the wait.
BlockInput readBlockToWrite(const std::string &file);

} // namespace vostrel::cli
