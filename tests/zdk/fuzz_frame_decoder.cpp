// libFuzzer entry for the frame decoder. The first input byte chooses the
// piece size the rest is fed in; every byte must end up in exactly one place:
// a decoded frame (which re-encodes to the same number of wire bytes), the
// dropped count, or the frame still pending.
#include "protocol/commands.h"
#include "protocol/frame_decoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = (data[0] % 16) + 1;
    ++data;
    --size;

    zdkproto::FrameDecoder decoder;
    uint64_t accounted = 0;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = size - at < piece ? size - at : piece;
        decoder.feed(data + at, n);
        while (auto frame = decoder.next()) {
            if (frame->payload.size() > zdkproto::MaxPayload)
                __builtin_trap();
            const auto again = zdkproto::encodeFrame(*frame);
            if (!again)
                __builtin_trap();
            accounted += again->size();
            // The trace formats every frame it sees, however odd.
            (void)zdkproto::describeFrame(*frame);
        }
    }
    if (accounted + decoder.droppedBytes() + decoder.pendingBytes() != size)
        __builtin_trap();
    return 0;
}
