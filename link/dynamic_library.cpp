// dlopen behind RAII, with a search that cannot pick up a planted library from
// the working directory.
#include "link/dynamic_library.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vostrel {

namespace {

bool isRegularFile(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The loader treats an empty or relative LD_LIBRARY_PATH entry as relative to
// the working directory; such a path makes a bare-name dlopen unsafe.
bool libraryPathIsAbsolute(std::vector<std::string> &absoluteEntries) {
    const char *env = std::getenv("LD_LIBRARY_PATH");
    if (env == nullptr)
        return true;
    bool allAbsolute = true;
    std::string entry;
    for (const char *p = env;; ++p) {
        if (*p == ':' || *p == ';' || *p == '\0') {
            if (!entry.empty() && entry[0] == '/')
                absoluteEntries.push_back(entry);
            else
                allAbsolute = false;
            entry.clear();
            if (*p == '\0')
                break;
        } else {
            entry += *p;
        }
    }
    return allAbsolute;
}

// The loader's default folders, with this build's multiarch folders (such as
// x86_64-linux-gnu) where the platform has them.
std::vector<std::string> systemLibraryFolders() {
    const std::string multiarch = VST_LIBRARY_ARCHITECTURE;
    std::vector<std::string> folders{"/usr/local/lib"};
    if (!multiarch.empty()) {
        folders.push_back("/usr/lib/" + multiarch);
        folders.push_back("/lib/" + multiarch);
    }
    folders.push_back("/usr/lib");
    folders.push_back("/lib");
    return folders;
}

} // namespace

DynamicLibrary::~DynamicLibrary() {
    unload();
}

void DynamicLibrary::unload() {
    if (handle_ != nullptr)
        ::dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}

bool DynamicLibrary::loadPath(const std::string &path, Lifetime lifetime) {
    unload();
    handle_ = ::dlopen(path.c_str(),
                       RTLD_NOW | RTLD_LOCAL | (lifetime == Lifetime::Process ? RTLD_NODELETE : 0));
    if (handle_ == nullptr) {
        const char *why = ::dlerror();
        if (!error_.empty())
            error_ += "; ";
        error_ += why != nullptr ? why : path + ": cannot load";
        return false;
    }
    path_ = path;
    return true;
}

bool DynamicLibrary::load(const std::string &fileName) {
    return load(fileName, executableDirectory());
}

bool DynamicLibrary::load(const std::string &fileName, const std::string &beside) {
    error_.clear();
    if (!beside.empty() && isRegularFile(beside + "/" + fileName) &&
        loadPath(beside + "/" + fileName))
        return true;
    // An installed program keeps its library in a folder of its own beside
    // bin/, where neither the loader nor another program looks.
    const std::string prefix = std::filesystem::path(beside).parent_path().string();
    const std::string installed =
        (prefix == "/" ? std::string() : prefix) + "/" + InstalledLibraryFolder + "/" + fileName;
    if (!beside.empty() && isRegularFile(installed) && loadPath(installed))
        return true;

    std::vector<std::string> entries;
    if (libraryPathIsAbsolute(entries)) {
        // No relative entries: the loader's own search (LD_LIBRARY_PATH, runpath,
        // ld.so.cache, system folders) cannot reach the working directory.
        return loadPath(fileName);
    }
    for (const std::string &dir : entries)
        if (isRegularFile(dir + "/" + fileName) && loadPath(dir + "/" + fileName))
            return true;
    for (const std::string &dir : systemLibraryFolders())
        if (isRegularFile(dir + "/" + fileName) && loadPath(dir + "/" + fileName))
            return true;
    if (error_.empty())
        error_ = fileName + ": not found beside the executable or on the library path";
    return false;
}

bool DynamicLibrary::loadFromFolders(const std::string &fileName,
                                     const std::vector<std::string> &folders, Lifetime lifetime) {
    error_.clear();
    std::string looked;
    for (const std::string &folder : folders) {
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string path = folder + "/" + fileName;
        if (isRegularFile(path) && loadPath(path, lifetime))
            return true;
        looked += (looked.empty() ? "" : " or ") + folder;
    }
    if (error_.empty())
        error_ = looked.empty() ? fileName + ": no folder to look in"
                                : fileName + " is not in " + looked;
    return false;
}

void *DynamicLibrary::symbol(const char *name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

std::string executableDirectory() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace vostrel
