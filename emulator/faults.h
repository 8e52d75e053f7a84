// Faults the emulated phone can be told to show, so that every failure path of
// the library and the tool can be driven on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace emu {

// One request of the wire protocol: the Nth (from 1) with this command code.
struct RequestTrigger {
    uint8_t command = 0;
    int count = 1;
    bool operator==(const RequestTrigger &o) const {
        return command == o.command && count == o.count;
    }
};

// "CMD" or "CMD:N", CMD a command's name in lower case with '-' for '_'
// ("ping", "eelite-block-write"), N from 1; none when malformed.
std::optional<RequestTrigger> parseRequestTrigger(const std::string &text);
// The CMD names that parseRequestTrigger accepts, in code order.
std::string requestTriggerNames();

struct FaultOptions {
    // The first N service-mode entries after each power-up get no answer.
    int refuseServiceEntries = 0;
    // After this many answered pings (counted from power-up) pings go unanswered.
    std::optional<int> pingLimit;
    // The size the phone reports for every block, instead of its real size.
    std::optional<int32_t> reportedBlockSize;
    // READ replies carry only the first N bytes of the block's data.
    std::optional<int> shortRead;
    // WRITE stores other bytes than it was sent (each byte's lowest bit turned).
    bool corruptWrite = false;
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
    // Reads every request of these commands and answers none of them (a phone
    // that answers its ping but never its sensors, say).
    std::set<uint8_t> ignored;
    // The Nth request of one command (counted from the start, across replugs)
    // is not answered: the phone unplugs, or the process kills itself, right
    // then. Each fires once, so a fault lands on one protocol step exactly.
    std::optional<RequestTrigger> unplugOn;
    std::optional<RequestTrigger> dieOn;
    // The Nth request of one command is neither carried out nor answered,
    // once: the caller waits at that step (for a test to kill it there); the
    // requests after it are answered as ever.
    std::optional<RequestTrigger> holdOn;
};

} // namespace emu
