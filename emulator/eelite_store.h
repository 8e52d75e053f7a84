// The phone's Eelite storage: numbered blocks, each with a version and its
// bytes, optionally kept in a small text file that is replaced atomically on
// every change, so a crash never leaves a half-written store behind.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/commands.h"

namespace emu {

inline constexpr int32_t CalibrationBlockId = 67;
inline constexpr std::size_t CalibrationBlockSize = 20;
inline constexpr int32_t MaxBlockId = 65535;
inline constexpr int32_t MaxBlockVersion = 65535;
// Every block must fit in one read reply on the wire.
inline constexpr std::size_t MaxBlockSize = zdkproto::MaxBlockData;
// The most blocks a store keeps, so that a full store still loads again.
inline constexpr std::size_t MaxBlocks = 1024;
// The largest store file that loads.
inline constexpr std::size_t MaxStoreBytes = 1024 * 1024;
// Header, then one line a block at its longest: "block 65535 version 65535 data <hex>".
static_assert(64 + MaxBlocks * (31 + 2 * MaxBlockSize + 1) <= MaxStoreBytes,
              "a full store must load again");

struct EeliteBlock {
    int32_t version = 1;
    std::vector<uint8_t> data;
    bool operator==(const EeliteBlock &other) const {
        return version == other.version && data == other.data;
    }
};

using EeliteBlocks = std::map<int32_t, EeliteBlock>;

// A fresh phone: block 67 with version 1 and ten non-zero calibration words.
EeliteBlocks defaultBlocks();

// The file's text form:
//   zdk-phone-emulator eelite store 1
//   block 67 version 1 data <bytes as lower-case hex>
// Blank lines and lines starting with '#' are ignored.
std::string formatStore(const EeliteBlocks &blocks);

struct StoreParseResult {
    std::optional<EeliteBlocks> blocks; // none when malformed
    std::string error;                  // names the line and what is wrong
};
StoreParseResult parseStore(std::string_view text);

// Removes the temporary files that saves of path left behind (a save that a
// kill cut short); returns how many.
std::size_t removeStaleTemporaries(const std::string &path);

class EeliteStore {
  public:
    enum class OpenOutcome { Loaded, Created, InMemory, Failed };
    struct OpenResult {
        OpenOutcome outcome;
        std::string error;
    };

    // An empty path keeps the blocks in memory only. A missing file is created
    // with the default blocks; an unreadable or malformed file is an error and
    // is left untouched.
    OpenResult open(const std::string &path);

    const EeliteBlock *find(int32_t id) const;
    // Both change the file first and the memory only when the file was saved,
    // so the two never disagree. Return false with error() set on failure.
    // Erasing sets every byte to 0xff and keeps the block's size and version.
    bool erase(int32_t id);
    bool write(int32_t id, EeliteBlock block);
    const std::string &error() const { return error_; }

    const EeliteBlocks &blocks() const { return blocks_; }
    const std::string &path() const { return path_; }

  private:
    bool commit(const EeliteBlocks &next);

    std::string path_;
    EeliteBlocks blocks_ = defaultBlocks();
    std::string error_;
};

// Writes text to a temporary file beside path, flushes it to disk, renames it
// over path and flushes the folder. On failure the temporary file is removed
// and path is unchanged.
bool saveFileAtomically(const std::string &path, std::string_view text, std::string &error);

} // namespace emu
