// UUCP lock files (HDB format) that tell other serial programs a port is ours.
#pragma once

#include "link/uucp_lock.h"

#include <string>
#include <sys/types.h>

namespace zdk {

using vst::DefaultLockDirectory;
using vst::formatLockContent;
using vst::lockDirectoryFromEnvironment;
using vst::lockFileName;
using vst::parseLockContent;

// Holds LCK..<device> in a folder while it lives. A folder where no lock can be
// written is no error: the port is then used without a lock file, and note()
// says why.
class LockFile {
  public:
    enum class Outcome { Held, Busy, NotUsed };

    LockFile() = default;
    ~LockFile() { release(); }
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    // Busy when a live process (this one included) holds the lock, its PID
    // then in holder(), or when something that is no readable lock is at the
    // lock's name, foreign() then saying what. Only a well-formed lock of a
    // process that is gone is removed as stale.
    Outcome acquire(const std::string &directory, const std::string &devicePath);
    void release();

    pid_t holder() const { return holder_; }
    // Busy without a holder: what is at the lock's name ("is a symbolic link, ...").
    const std::string &foreign() const { return foreign_; }
    // NotUsed: why no lock could be taken.
    const std::string &note() const { return note_; }
    // The lock file's path, held or not.
    const std::string &path() const { return path_; }
    bool held() const { return held_; }

  private:
    std::string path_;
    bool held_ = false;
    pid_t holder_ = 0;
    std::string foreign_;
    std::string note_;
};

} // namespace zdk
