// Placeholder until the wire protocol lands: reads and drops bytes.
#include "emulator/request_handler.h"

namespace emu {

RequestHandler::RequestHandler(PhoneCore &core, const FaultOptions &faults, uint64_t seed)
    : core_(core), faults_(faults), random_(seed) {}

std::vector<RequestHandler::Reply> RequestHandler::feed(const uint8_t *, std::size_t) {
    return {};
}

void RequestHandler::reset() {}

} // namespace emu
