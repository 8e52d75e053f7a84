// Shared by the fuzz entries: the invariant check that stops a run loudly, the
// libFuzzer entry that a fuzzer build wraps around each entry function, and
// the split of one input into NUL-separated pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Aborts with the failed condition, so that the fuzzer keeps the input as a
// crash and a replay names the broken invariant.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

#ifdef VST_FUZZ_TARGET
#define VST_FUZZ_ENTRY(function)                                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {                 \
        return function(data, size);                                                               \
    }
#else
#define VST_FUZZ_ENTRY(function)
#endif

namespace vstfuzz {

// The first `count` pieces of the input, cut at NUL bytes, and what follows
// the last cut. Missing pieces are empty.
struct SplitInput {
    std::vector<std::string> pieces;
    std::string rest;
};

inline SplitInput splitInput(const uint8_t *data, std::size_t size, std::size_t count) {
    SplitInput split;
    std::size_t at = 0;
    while (split.pieces.size() < count) {
        std::size_t end = at;
        while (end < size && data[end] != 0)
            ++end;
        split.pieces.emplace_back(reinterpret_cast<const char *>(data) + at, end - at);
        at = end < size ? end + 1 : size;
    }
    split.rest.assign(reinterpret_cast<const char *>(data) + at, size - at);
    return split;
}

// Joins pieces the way splitInput cuts them; the replay tests build inputs with it.
inline std::vector<uint8_t> joinInput(const std::vector<std::string> &pieces,
                                      const std::string &rest) {
    std::vector<uint8_t> bytes;
    for (const std::string &piece : pieces) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// A private folder for files the entries write, removed at exit.
const std::string &scratchFolder();

// The whole of a file, empty where it cannot be read.
std::string readWhole(const std::string &path);

} // namespace vstfuzz

// The entry functions, callable from the replay tests.
int fuzzReadIniSetting(const uint8_t *data, std::size_t size);
int fuzzPucWasFields(const uint8_t *data, std::size_t size);
int fuzzBlockFile(const uint8_t *data, std::size_t size);
int fuzzEmulatorStore(const uint8_t *data, std::size_t size);
int fuzzEmulatorRequests(const uint8_t *data, std::size_t size);
