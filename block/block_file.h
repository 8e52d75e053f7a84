// Block files: exactly the 20 bytes of the calibration record, no header.
#pragma once

#include "block/pucwas.h"

#include <QString>
#include <optional>

namespace vostrel {

// The first 20 bytes of the file; nothing when it cannot be opened or read, or
// holds fewer than 20 bytes. Longer files are accepted.
std::optional<PucWasRecord> readBlockFile(const QString &path);

// Replaces the file with the record's 20 bytes, all or nothing: the bytes go
// to a temporary file in the same folder, which takes the file's place only
// once it is completely written and closed. On failure the old file is intact.
// Only where the folder takes no temporary file is a writable file written in
// place.
bool writeBlockFile(const QString &path, const PucWasRecord &record);

} // namespace vostrel
