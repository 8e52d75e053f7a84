// Fuzz entry for the block-file reader and writer. The input is a file's
// contents: a file of 20 bytes or more must load as its first 20 bytes, a
// shorter one must be refused, and a loaded record saved again must give a
// file of exactly those 20 bytes.
#include "block/block_file.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <fstream>

int fuzzBlockFile(const uint8_t *data, std::size_t size) {
    const std::string path = vstfuzz::scratchFolder() + "/block.blk";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(file.good());
    }
    const std::optional<vostrel::PucWasRecord> record =
        vostrel::readBlockFile(QString::fromStdString(path));
    FUZZ_CHECK(record.has_value() == (size >= vostrel::PucWasByteCount));
    if (!record)
        return 0;
    FUZZ_CHECK(std::memcmp(record->data(), data, vostrel::PucWasByteCount) == 0);

    const std::string saved = vstfuzz::scratchFolder() + "/saved.blk";
    FUZZ_CHECK(vostrel::writeBlockFile(QString::fromStdString(saved), *record));
    const std::string bytes = vstfuzz::readWhole(saved);
    FUZZ_CHECK(bytes.size() == vostrel::PucWasByteCount);
    FUZZ_CHECK(std::memcmp(bytes.data(), record->data(), vostrel::PucWasByteCount) == 0);
    return 0;
}

VST_FUZZ_ENTRY(fuzzBlockFile)
