// Faults the emulated phone can be told to show, so that every failure path of
// the library and the tool can be driven on purpose.
#pragma once

#include <cstdint>
#include <optional>

namespace emu {

struct FaultOptions {
    // The first N service-mode entries after each power-up get no answer.
    int refuseServiceEntries = 0;
    // After this many answered pings (counted from power-up) pings go unanswered.
    std::optional<int> pingLimit;
    // The size the phone reports for every block, instead of its real size.
    std::optional<int32_t> reportedBlockSize;
    // Each of these makes its block operation answer with an error.
    bool failQuery = false;
    bool failRead = false;
    bool failErase = false;
    bool failWrite = false;
    // Seconds after plug-in at which the phone unplugs itself, and seconds after
    // an unplug at which it plugs itself in again.
    std::optional<double> unplugAfter;
    std::optional<double> replugAfter;
    // Random bytes sent before each reply, to make the library resynchronise.
    int garbageBytes = 0;
    // Reads every request and answers none.
    bool silent = false;
};

} // namespace emu
