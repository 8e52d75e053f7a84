// The scratch folder the fuzz entries write their files into: one private
// folder a process, removed with its files at exit; and reading a file back.
#include "tests/fuzz/fuzz_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace vstfuzz {

namespace {

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/vst-fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a scratch folder under " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

} // namespace

const std::string &scratchFolder() {
    static const ScratchFolder folder;
    return folder.path();
}

std::string readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace vstfuzz
