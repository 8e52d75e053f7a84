// File systems mounted for a test (a small tmpfs that can be filled, a
// read-only bind), unmounted at its end, in a mount namespace of the test
// program's own so that no other process sees them.
#pragma once

#include <optional>
#include <string>

namespace vsttest {

// A file system mounted over folder for the life of the object.
class Mounted {
  public:
    // A tmpfs of size bytes.
    static std::optional<Mounted> tmpfs(const std::string &folder, long size, std::string &why);
    // folder bound over itself, read-only.
    static std::optional<Mounted> readOnly(const std::string &folder, std::string &why);
    Mounted(Mounted &&other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
    ~Mounted();

  private:
    explicit Mounted(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

// Fills the file system of folder up to its last byte with one file.
void fillFileSystem(const std::string &folder);

// Whether this process may mount: root. A test that needs a mount says so
// plainly and is skipped otherwise.
bool canMount();

// As root, moves this process into a mount namespace of its own whose mounts
// propagate nowhere, so that what its tests mount vanishes with it however it
// ends; children (the tool, vostrel) see them too. Must run before any thread
// exists (a namespace is per thread until then).
void enterPrivateMountNamespace();

} // namespace vsttest
