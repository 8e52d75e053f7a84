// Eelite blocks in memory and in their store file.
#include "emulator/eelite_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "emulator/options.h"
#include "link/unique_fd.h"

namespace emu {

using vst::UniqueFd;

namespace {

// formatStore writes this and parseStore demands an exact match on the first line, so changing a
// single character makes existing store files fail to load.
constexpr std::string_view StoreHeader = "zdk-phone-emulator eelite store 1";

// Reads errno, so it has to run before another system call can overwrite the value.
std::string systemError(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The words are views into the line, not copies, so they last only as long as the text given to
// parseStore. A run of spaces and tabs counts as one separator.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        // Trailing blanks leave start at the end of the line; without this test they would add an
        // empty word, and parseStore calls front() on the first word.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Takes both letter cases. An odd length or a foreign character fails the whole string, while an
// empty string gives an empty vector.
std::optional<std::vector<uint8_t>> hexBytes(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "c4" gives 12 * 16 + 4 = 196.
        bytes.push_back(uint8_t(high * 16 + low));
    }
    return bytes;
}

// The result can always be opened as a folder: "a/b" gives "a", "/b" gives "/", and a bare "b"
// gives "." rather than an empty string.
std::string dirName(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// One write may take only part of the text, so the view shrinks by what was accepted until nothing
// is left. On false, errno still describes the failed write.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(std::size_t(n));
    }
    return true;
}

// An empty file gives an empty string, which parseStore then reports; nullopt means a failure with
// errno set.
std::optional<std::string> readWholeFile(int fd) {
    std::string text;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return text;
        text.append(buffer.data(), std::size_t(n));
        // A store is a few lines; anything this large is not one.
        if (text.size() > MaxStoreBytes) {
            // No system call failed here, so errno is set by hand for the message open builds from
            // it.
            errno = EFBIG;
            return std::nullopt;
        }
    }
}

} // namespace

EeliteBlocks defaultBlocks() {
    // Opaque constants of the measurement calibration; what matters is that a
    // fresh phone shows values that are neither zero nor all alike.
    static const uint16_t words[10] = {3012, 512, 4018, 1006, 1250, 273, 1180, 268, 1320, 281};
    EeliteBlock block;
    block.version = 1;
    for (uint16_t w : words) {
        // Low byte first: 3012 is 0x0bc4 and is stored as c4 0b. Ten words make the 20 bytes of
        // CalibrationBlockSize.
        block.data.push_back(uint8_t(w & 0xff));
        block.data.push_back(uint8_t(w >> 8));
    }
    return {{CalibrationBlockId, block}};
}

// The map is ordered by id, so equal blocks always give identical text. With no blocks only the
// header is written, which parseStore accepts.
std::string formatStore(const EeliteBlocks &blocks) {
    static const char digits[] = "0123456789abcdef";
    std::string text(StoreHeader);
    text += '\n';
    for (const auto &[id, block] : blocks) {
        text +=
            "block " + std::to_string(id) + " version " + std::to_string(block.version) + " data ";
        for (uint8_t b : block.data) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        text += '\n';
    }
    return text;
}

// result.blocks is filled only after the last line has passed, so a failure anywhere yields an
// error and no partial set of blocks.
StoreParseResult parseStore(std::string_view text) {
    StoreParseResult result;
    EeliteBlocks blocks;
    bool sawHeader = false;
    int lineNumber = 0;
    // lineNumber is captured by reference, so the message names the line being parsed when fail is
    // called.
    auto fail = [&](const std::string &what) {
        result.error = "line " + std::to_string(lineNumber) + ": " + what;
        return result;
    };
    while (!text.empty()) {
        ++lineNumber;
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(0, end);
        // A last line without a newline has end equal to the size, and end + 1 would run past the
        // text: for "abc" this removes 3, not 4.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos)
            return fail("contains a zero byte");
        // The header must be the very first line; not even a blank line or a comment may come
        // before it.
        if (!sawHeader) {
            if (line != StoreHeader)
                return fail("not an emulator store (expected \"" + std::string(StoreHeader) +
                            "\")");
            sawHeader = true;
            continue;
        }
        const auto words = splitWords(line);
        if (words.empty() || words[0].front() == '#')
            continue;
        if (words.size() != 6 || words[0] != "block" || words[2] != "version" || words[4] != "data")
            return fail("expected \"block ID version V data HEX\"");
        const auto id = parseInteger(std::string(words[1]));
        // The range is checked before the casts to int32_t below, so they cannot change the value.
        if (!id || *id < 0 || *id > MaxBlockId)
            return fail("block id '" + std::string(words[1]) + "' is not 0 to " +
                        std::to_string(MaxBlockId));
        const auto version = parseInteger(std::string(words[3]));
        if (!version || *version < 0 || *version > MaxBlockVersion)
            return fail("version '" + std::string(words[3]) + "' is not 0 to " +
                        std::to_string(MaxBlockVersion));
        auto data = hexBytes(words[5]);
        if (!data)
            return fail("block data is not an even number of hexadecimal digits");
        if (data->empty() || data->size() > MaxBlockSize)
            return fail("block data must be 1 to " + std::to_string(MaxBlockSize) + " bytes");
        if (blocks.count(int32_t(*id)) != 0)
            return fail("block " + std::to_string(*id) + " appears twice");
        blocks[int32_t(*id)] = EeliteBlock{int32_t(*version), std::move(*data)};
    }
    if (!sawHeader) {
        // Only empty text gets here, as any first line either is the header or fails. The loop
        // never ran, so the number is still 0.
        lineNumber = 1;
        return fail("empty file, not an emulator store");
    }
    result.blocks = std::move(blocks);
    return result;
}

// The order matters: the data is flushed before the rename, so path never names contents that are
// not yet on disk. The temporary file sits in the same folder because rename cannot cross file
// systems.
bool saveFileAtomically(const std::string &path, std::string_view text, std::string &error) {
    const std::string folder = dirName(path);
    std::string temp = path + ".tmp.XXXXXX";
    // mkostemp overwrites the six X's in temp, so from here on temp holds the real file name.
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        error = systemError("cannot create a temporary file for", path);
        return false;
    }
    bool ok = writeAll(fd.get(), text);
    if (!ok)
        error = systemError("cannot write", temp);
    if (ok && ::fsync(fd.get()) != 0) {
        error = systemError("cannot flush", temp);
        ok = false;
    }
    // release gives up the descriptor first, so that it is not closed a second time when fd is
    // destroyed.
    if (ok && ::close(fd.release()) != 0) {
        error = systemError("cannot close", temp);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = systemError("cannot rename " + temp + " to", path);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is durable only once the folder itself is on disk.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is not reported: the new file is already in place, and returning false would
    // make commit keep the old blocks in memory.
    if (dir)
        ::fsync(dir.get());
    return true;
}

// For "dir/store" the prefix is "store.tmp.", 10 characters, so only names of 16 match. A folder
// that cannot be read gives an empty loop and 0.
std::size_t removeStaleTemporaries(const std::string &path) {
    const std::string folder = dirName(path);
    const std::size_t slash = path.rfind('/');
    const std::string prefix =
        (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    std::size_t removed = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Exactly the names saveFileAtomically makes: the prefix and six characters.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            entry.is_regular_file(error) && ::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

// After Failed, the default blocks are in memory and path_ stays set, so a later erase or write
// would replace the file that was refused.
EeliteStore::OpenResult EeliteStore::open(const std::string &path) {
    path_ = path;
    blocks_ = defaultBlocks();
    if (path.empty())
        return {OpenOutcome::InMemory, {}};
    // A save that a kill cut short leaves its temporary file behind.
    removeStaleTemporaries(path);
    // O_NONBLOCK keeps open from waiting on a pipe without a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one; the regular file check then refuses both.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        // Only a missing file is created. Any other error, such as denied permission, may hide an
        // existing store that must not be replaced.
        if (errno != ENOENT)
            return {OpenOutcome::Failed, systemError("cannot open store", path)};
        std::string error;
        if (!saveFileAtomically(path, formatStore(blocks_), error))
            return {OpenOutcome::Failed, error};
        return {OpenOutcome::Created, {}};
    }
    struct stat info {};
    // Checks the open descriptor, not the path, so the file tested is the one read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {OpenOutcome::Failed, "store " + path + " is not a regular file"};
    const auto text = readWholeFile(fd.get());
    if (!text)
        return {OpenOutcome::Failed, systemError("cannot read store", path)};
    StoreParseResult parsed = parseStore(*text);
    if (!parsed.blocks)
        return {OpenOutcome::Failed,
                "malformed store " + path + ", " + parsed.error + "; fix or remove the file"};
    blocks_ = std::move(*parsed.blocks);
    return {OpenOutcome::Loaded, {}};
}

// The pointer goes into blocks_, which a successful erase or write and every open reassign, so
// don't keep it across those calls.
const EeliteBlock *EeliteStore::find(int32_t id) const {
    const auto it = blocks_.find(id);
    return it == blocks_.end() ? nullptr : &it->second;
}

// Edits a copy, so a failed save leaves the current blocks as they were.
bool EeliteStore::erase(int32_t id) {
    EeliteBlocks next = blocks_;
    const auto it = next.find(id);
    if (it == next.end()) {
        error_ = "no block " + std::to_string(id);
        return false;
    }
    // Erased flash reads as all ones; the block keeps its size and version so
    // that a write after a failed one still finds it.
    std::fill(it->second.data.begin(), it->second.data.end(), uint8_t(0xff));
    return commit(next);
}

// Adds the block when the id is new, otherwise replaces its version and data together. Limits are
// not checked here; the caller must stay within those of parseStore for the file to load again.
bool EeliteStore::write(int32_t id, EeliteBlock block) {
    EeliteBlocks next = blocks_;
    next[id] = std::move(block);
    return commit(next);
}

// Erase and write both end here. With an empty path there is nothing to save and the change always
// succeeds; on a failed save error_ holds the reason.
bool EeliteStore::commit(const EeliteBlocks &next) {
    if (!path_.empty() && !saveFileAtomically(path_, formatStore(next), error_))
        return false;
    blocks_ = next;
    error_.clear();
    return true;
}

} // namespace emu
