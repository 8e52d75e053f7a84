// Turns the bytes that arrive on the line into requests for the phone and its
// answers into reply bytes: the wire protocol's side of the emulator.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "emulator/phone_core.h"

namespace emu {

class RequestHandler {
  public:
    RequestHandler(PhoneCore &core, const FaultOptions &faults, uint64_t seed);

    struct Reply {
        std::vector<uint8_t> bytes;
        std::size_t requestBytes = 0; // wire size of the request it answers
    };
    // Takes bytes as they arrive, in pieces of any size; returns the replies to
    // send, in order. Incomplete requests wait for more bytes.
    std::vector<Reply> feed(const uint8_t *data, std::size_t size);
    // Forgets a half-received request (after an unplug).
    void reset();

  private:
    PhoneCore &core_;
    FaultOptions faults_;
    std::mt19937_64 random_;
};

} // namespace emu
