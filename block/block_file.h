// Block files: exactly the 20 bytes of the calibration record, no header.
#pragma once

#include "block/pucwas.h"

#include <QString>
#include <optional>

namespace vostrel {

// A block file read, or why not.
struct BlockFileRead {
    std::optional<PucWasRecord> record;
    // Empty when read; else why not: the system's reason ("No such file or
    // directory"), "not a regular file (a FIFO)", "it holds only 12 bytes".
    QString reason;
};

// A block file written, or why not.
struct BlockFileWrite {
    bool ok = false;
    // Empty when written; else why not, as for BlockFileRead.
    QString reason;
};

// The first 20 bytes of the file; longer files are accepted. Only a regular
// file is read (a link to one is followed), and the open never waits: a FIFO
// or a device is refused, not read.
BlockFileRead loadBlockFile(const QString &path);

// Replaces the file with the record's 20 bytes, all or nothing: the bytes go
// to a temporary file in the same folder, which takes the file's place only
// once it is completely written and closed. On failure the old file is intact.
// Only where the folder takes no temporary file is a writable file written in
// place. A name that is something other than a regular file (a device, a
// FIFO, a folder, a socket, or a link to one) is refused and left as it is.
BlockFileWrite saveBlockFile(const QString &path, const PucWasRecord &record);

// The same, for callers that only need to know whether it worked.
std::optional<PucWasRecord> readBlockFile(const QString &path);
bool writeBlockFile(const QString &path, const PucWasRecord &record);

} // namespace vostrel
