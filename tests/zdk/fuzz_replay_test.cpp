// Runs the decoder's fuzz entry over the stored seeds in an ordinary build, so
// that the entry keeps compiling and its invariant keeps holding without clang.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);

TEST(FuzzReplay, SeedsPassTheDecoderInvariant) {
    const std::filesystem::path dir = ZDK_FUZZ_SEED_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    int seeds = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        ASSERT_TRUE(in) << entry.path();
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 4);
}

TEST(FuzzReplay, EveryPieceSizeOverMixedTraffic) {
    // Good frames, stuffed bytes, false starts and noise, fed with each of the
    // sixteen piece sizes the first byte selects.
    std::vector<uint8_t> traffic = {0x00, 0x7E, 0x85, 0x7E, 0x00, 0x01, 0x01, 0x7D,
                                    0x5E, 0x7E, 0x7D, 0x7E, 0xFF, 0x7E, 0x02};
    for (int i = 0; i < 300; ++i)
        traffic.push_back(static_cast<uint8_t>((i * 37) ^ (i >> 2)));
    for (uint8_t piece = 0; piece < 16; ++piece) {
        std::vector<uint8_t> input = {piece};
        input.insert(input.end(), traffic.begin(), traffic.end());
        SCOPED_TRACE(int(piece));
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}
