// Owner of one dlopen handle, and the search that finds the service library
// beside the executable or on the ordinary library path, never in the current
// directory.
#pragma once

#include <string>
#include <vector>

namespace vostrel {

// Where an installed program's library lives, relative to the prefix (and so
// to the folder above the executable's).
inline constexpr const char *InstalledLibraryFolder = "lib/vostreltool/zdk";

class DynamicLibrary {
  public:
    // Whether unload takes the code out of the process. A module whose
    // objects, callbacks or registrations may outlive its handle stays.
    enum class Lifetime { UntilUnload, Process };

    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;

    // Looks for fileName (a bare name) in the executable's directory first, then
    // in lib/vostreltool/zdk of the prefix it is installed in, then through the
    // dynamic loader's search. Returns false and keeps the loader's
    // reasons in error() when nothing loads.
    bool load(const std::string &fileName);
    // The same search with another folder standing in for the executable's.
    bool load(const std::string &fileName, const std::string &besideDirectory);
    // Looks for fileName in each of folders in turn and nowhere else: neither
    // through the loader's search nor in the working directory. A folder that
    // is not an absolute path is passed over.
    bool loadFromFolders(const std::string &fileName, const std::vector<std::string> &folders,
                         Lifetime lifetime = Lifetime::UntilUnload);
    bool loadPath(const std::string &path, Lifetime lifetime = Lifetime::UntilUnload);
    void *symbol(const char *name) const;
    void unload();

    bool isLoaded() const { return handle_ != nullptr; }
    const std::string &error() const { return error_; }
    const std::string &path() const { return path_; }

  private:
    void *handle_ = nullptr;
    std::string error_;
    std::string path_;
};

// The directory of /proc/self/exe, without a trailing slash; empty if unknown.
std::string executableDirectory();

} // namespace vostrel
