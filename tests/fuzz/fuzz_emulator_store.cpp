// Fuzz entry for the phone emulator's store file. The input is a store file's
// text. A text that parses must hold only blocks within the limits and must
// come back unchanged through formatting; one that does not must be refused
// with the line named, and opening it must leave the file as it was.
#include "emulator/eelite_store.h"
#include "tests/fuzz/fuzz_support.h"

#include <fstream>

int fuzzEmulatorStore(const uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const emu::StoreParseResult parsed = emu::parseStore(text);
    if (parsed.blocks) {
        for (const auto &[id, block] : *parsed.blocks) {
            FUZZ_CHECK(id >= 0 && id <= emu::MaxBlockId);
            FUZZ_CHECK(block.version >= 0 && block.version <= emu::MaxBlockVersion);
            FUZZ_CHECK(!block.data.empty() && block.data.size() <= emu::MaxBlockSize);
        }
        const std::string formatted = emu::formatStore(*parsed.blocks);
        const emu::StoreParseResult again = emu::parseStore(formatted);
        FUZZ_CHECK(again.blocks.has_value());
        FUZZ_CHECK(*again.blocks == *parsed.blocks);
        FUZZ_CHECK(emu::formatStore(*again.blocks) == formatted);
    } else {
        FUZZ_CHECK(parsed.error.rfind("line ", 0) == 0);
    }

    const std::string path = vstfuzz::scratchFolder() + "/store";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        FUZZ_CHECK(file.good());
    }
    emu::EeliteStore store;
    const emu::EeliteStore::OpenResult opened = store.open(path);
    if (parsed.blocks) {
        FUZZ_CHECK(opened.outcome == emu::EeliteStore::OpenOutcome::Loaded);
        FUZZ_CHECK(store.blocks() == *parsed.blocks);
    } else {
        FUZZ_CHECK(opened.outcome == emu::EeliteStore::OpenOutcome::Failed);
        FUZZ_CHECK(!opened.error.empty());
        FUZZ_CHECK(vstfuzz::readWhole(path) == text);
    }
    return 0;
}

VST_FUZZ_ENTRY(fuzzEmulatorStore)
