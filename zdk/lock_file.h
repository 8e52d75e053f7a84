// UUCP lock files (HDB format) that tell other serial programs a port is ours.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace zdk {

inline constexpr const char *DefaultLockDirectory = "/var/lock";

// The PID right-aligned in ten characters, then a newline: "      1234\n".
std::string formatLockContent(pid_t pid);
// The PID of HDB content (surrounding blanks and a final newline allowed);
// nullopt for anything else.
std::optional<pid_t> parseLockContent(const std::string &content);
// "LCK.." and the device's file name.
std::string lockFileName(const std::string &devicePath);
// ZDK95EG_LOCKDIR when set (tests use a folder of their own), else /var/lock.
std::string lockDirectoryFromEnvironment();

// Holds LCK..<device> in a folder while it lives. A folder where no lock can be
// written is no error: the port is then used without a lock file.
class LockFile {
  public:
    enum class Outcome { Held, Busy, NotUsed };

    LockFile() = default;
    ~LockFile() { release(); }
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    // Busy when a live process (this one included) holds the lock; its PID is
    // then in holder(). A stale lock of a process that is gone is removed.
    Outcome acquire(const std::string &directory, const std::string &devicePath);
    void release();

    pid_t holder() const { return holder_; }
    const std::string &path() const { return path_; }
    bool held() const { return held_; }

  private:
    std::string path_;
    bool held_ = false;
    pid_t holder_ = 0;
};

} // namespace zdk
