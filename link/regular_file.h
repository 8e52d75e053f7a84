// Files opened for a user only as regular files: an open never waits on a
// FIFO, never writes into a device, a folder or a socket, and a file of the
// program's own (its log, its trace, its record) is never reached through a
// symbolic link planted at its name. Shared by the tool and the stand-in
// library.
#pragma once

#include "link/unique_fd.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace vst {

// An open file, or why there is none.
struct OpenedFile {
    UniqueFd fd;
    // errno of the failure: ELOOP for a link not followed, EISDIR for a
    // folder, EINVAL for another target that is no regular file.
    int errnum = 0;
    std::string reason; // empty when open: strerror's text, "not a regular file (a FIFO)", ...
    // Refused for what is at the name (a link not followed, a FIFO, a device,
    // a folder) rather than for a failed open.
    bool wrongKind = false;
    bool ok() const { return fd.valid(); }
};

enum class WriteMode { Replace, Append };

// Opens path for writing as a regular file of the program's own: created with
// permissions (less the umask) when missing; an existing file is emptied
// (Replace) or added to (Append) only once it is known to be a regular file.
// A symbolic link at path is refused, not followed.
OpenedFile openOwnFileForWriting(const std::string &path, WriteMode mode,
                                 mode_t permissions = 0666);

// Opens path for reading: links are followed (the user named the file), the
// file reached must be a regular one, and the open never blocks.
OpenedFile openFileForReading(const std::string &path);

// Opens path for reading as a file meant for the program (a lock file, say):
// a symbolic link there is refused, not followed; the file must be regular.
OpenedFile openOwnFileForReading(const std::string &path);

// Why path may not be replaced by a regular file: it exists (links followed)
// and is something else. Nothing for a missing path or a regular file.
std::optional<std::string> nonRegularTarget(const std::string &path);

// "not a regular file (a character device)" for a mode that is no regular file.
std::string notRegularReason(mode_t mode);

} // namespace vst
