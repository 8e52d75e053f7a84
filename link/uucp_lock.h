// UUCP lock files (LCK..<device> in /var/lock) as serial programs have left
// them for one another since the days of uucp: what one says, and whether its
// owner still lives. Shared by the tool and the stand-in library.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace vst {

inline constexpr const char *DefaultLockDirectory = "/var/lock";

// The PID right-aligned in ten characters, then a newline: "      1234\n".
std::string formatLockContent(pid_t pid);
// The PID of a lock as the convention writes it: ten characters (spaces, then
// decimal digits) and a newline, or the four bytes of a binary PID as older
// programs wrote it. Nothing for any other content: it is no lock we can
// read, and no one may take it for a stale one.
std::optional<pid_t> parseLockContent(const std::string &content);
// "LCK.." and the device's file name.
std::string lockFileName(const std::string &devicePath);
// ZDK95EG_LOCKDIR when set (tests use a folder of their own), else /var/lock.
std::string lockDirectoryFromEnvironment();
// Whether a process with this PID exists (ours to signal or not).
bool processAlive(pid_t pid);

// What is at a lock file's name.
struct LockFileState {
    enum class Kind {
        Absent,  // nothing: the port is not locked
        Held,    // a lock of a live process, pid
        Stale,   // a well-formed lock of a process that is gone, pid
        Foreign, // something that is no lock we can read: reason says what
    };
    Kind kind = Kind::Absent;
    pid_t pid = 0;
    std::string reason;
};

// Reads the lock at path without following a link there.
LockFileState inspectLockFile(const std::string &path);

} // namespace vst
