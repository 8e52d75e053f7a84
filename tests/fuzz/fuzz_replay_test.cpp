// Runs each fuzz entry over its stored seeds in the ordinary build, so that
// every input a fuzzer ever crashed on stays a regular test, and the entries
// keep compiling and their invariants keep holding without clang.
#include "tests/fuzz/fuzz_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Entry = int (*)(const uint8_t *, std::size_t);

struct FuzzTarget {
    const char *name; // folder under the seed root, as scripts/fuzz names it
    Entry entry;
    int minimumSeeds;
};

void PrintTo(const FuzzTarget &target, std::ostream *out) {
    *out << target.name;
}

const FuzzTarget Targets[] = {
    {"read_ini_setting", fuzzReadIniSetting, 12},
    {"pucwas_fields", fuzzPucWasFields, 8},
    {"block_file", fuzzBlockFile, 5},
    {"emulator_store", fuzzEmulatorStore, 10},
    {"emulator_requests", fuzzEmulatorRequests, 6},
};

std::vector<std::filesystem::path> seedFiles(const char *target) {
    const std::filesystem::path dir = std::filesystem::path(VST_FUZZ_SEED_ROOT) / target;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(dir))
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

class FuzzSeeds : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzSeeds, EverySeedKeepsTheInvariants) {
    const FuzzTarget &target = GetParam();
    const auto files = seedFiles(target.name);
    ASSERT_GE(static_cast<int>(files.size()), target.minimumSeeds)
        << "seeds missing for " << target.name;
    for (const auto &file : files) {
        SCOPED_TRACE(file.string());
        const std::vector<uint8_t> bytes = readBytes(file);
        EXPECT_EQ(target.entry(bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzSeeds, ::testing::ValuesIn(Targets),
                         [](const auto &info) { return std::string(info.param.name); });

// Every settings seed again under every kind of type code, upper- and
// lower-case, so that each conversion meets each file.
TEST(FuzzSeedsReadIniSetting, EveryTypeCodeOverEverySeed) {
    const char *const codes[] = {"B",  "BC", "BI", "BL",  "bi",  "F",    "f",  "S",
                                 "S0", "S1", "S2", "s13", "S13", "S256", "I",  "i",
                                 "L",  "l",  "C",  "c",   "X",   "",     "Q9", "S4096"};
    const auto files = seedFiles("read_ini_setting");
    ASSERT_FALSE(files.empty());
    for (const auto &file : files) {
        const std::vector<uint8_t> bytes = readBytes(file);
        const vstfuzz::SplitInput input = vstfuzz::splitInput(bytes.data(), bytes.size(), 4);
        for (const char *code : codes) {
            SCOPED_TRACE(file.string() + " with type code \"" + code + "\"");
            std::vector<std::string> pieces = input.pieces;
            pieces[0] = code;
            const std::vector<uint8_t> variant = vstfuzz::joinInput(pieces, input.rest);
            EXPECT_EQ(fuzzReadIniSetting(variant.data(), variant.size()), 0);
        }
    }
}

// The input split itself: pieces cut at NUL bytes, missing pieces empty.
TEST(FuzzInputSplit, CutsAtNulAndPadsMissingPieces) {
    struct Row {
        std::string bytes;
        std::size_t count;
        std::vector<std::string> pieces;
        std::string rest;
    };
    const Row rows[] = {
        {std::string("I\0Common\0Key\0", 13) + "file", 3, {"I", "Common", "Key"}, "file"},
        {std::string("a\0b", 3), 3, {"a", "b", ""}, ""},
        {"", 2, {"", ""}, ""},
        {std::string("\0\0x", 3), 1, {""}, std::string("\0x", 2)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes);
        const auto *data = reinterpret_cast<const uint8_t *>(row.bytes.data());
        const vstfuzz::SplitInput split = vstfuzz::splitInput(data, row.bytes.size(), row.count);
        EXPECT_EQ(split.pieces, row.pieces);
        EXPECT_EQ(split.rest, row.rest);
        if (row.rest.empty() && row.pieces.back().empty())
            continue; // padded input: joining gives the padding back as bytes
        const std::vector<uint8_t> joined = vstfuzz::joinInput(split.pieces, split.rest);
        EXPECT_EQ(std::string(joined.begin(), joined.end()), row.bytes);
    }
}

} // namespace
