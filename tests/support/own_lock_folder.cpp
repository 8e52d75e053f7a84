// Every test program takes a lock folder of its own (ZDK95EG_LOCKDIR), which
// the tools and emulators it starts inherit. With one shared folder, a tool
// still holding the lock of a pseudo-terminal whose phone just died could
// make another test's new terminal, given the same number, look in use.
// A folder named by the caller (or by a test itself) is kept as it is.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

class OwnLockFolder {
  public:
    OwnLockFolder() {
        if (std::getenv("ZDK95EG_LOCKDIR") != nullptr)
            return;
        const char *tmp = std::getenv("TMPDIR");
        const std::string pattern =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vst-locks.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            return;
        path_ = name.data();
        owner_ = ::getpid();
        ::setenv("ZDK95EG_LOCKDIR", path_.c_str(), 1);
    }
    ~OwnLockFolder() {
        // Only by the process that made it: a forked child ending with exit()
        // must not take it from its parent.
        if (path_.empty() || ::getpid() != owner_)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    OwnLockFolder(const OwnLockFolder &) = delete;
    OwnLockFolder &operator=(const OwnLockFolder &) = delete;

  private:
    std::string path_;
    pid_t owner_ = 0;
};

const OwnLockFolder ownLockFolder;

} // namespace
