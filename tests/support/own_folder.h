// A folder of this process's own under TMPDIR (mode 0700, from mkdtemp),
// removed with its contents at the end, and only by the process that made it:
// a forked child that ends with exit() must not take it from its parent.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vsttest {

class OwnFolder {
  public:
    OwnFolder() = default;
    ~OwnFolder() {
        if (path_.empty() || ::getpid() != owner_)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    OwnFolder(const OwnFolder &) = delete;
    OwnFolder &operator=(const OwnFolder &) = delete;

    // Makes the folder, named prefix.XXXXXX; false when it cannot.
    bool make(const char *prefix) {
        const char *tmp = std::getenv("TMPDIR");
        const std::string pattern =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            return false;
        path_ = name.data();
        owner_ = ::getpid();
        return true;
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    pid_t owner_ = 0;
};

} // namespace vsttest
