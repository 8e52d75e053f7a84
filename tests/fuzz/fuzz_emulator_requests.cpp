// Fuzz entry for the emulator's side of the wire: arbitrary bytes from the line
// go into the request handler of a phone with storage in memory. Every reply
// must be exactly one well-formed reply frame to a request that really came in
// (same SEQ, the request's code with the reply bit, or a refusal), and the
// phone's blocks must stay within their limits whatever it was asked to store.
// The first byte chooses the piece size the rest arrives in.
#include "emulator/eelite_store.h"
#include "emulator/log.h"
#include "emulator/phone_core.h"
#include "emulator/request_handler.h"
#include "emulator/sensor_model.h"
#include "protocol/commands.h"
#include "protocol/frame_decoder.h"
#include "tests/fuzz/fuzz_support.h"

#include <deque>
#include <optional>

int fuzzEmulatorRequests(const uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = (data[0] % 16) + 1;
    ++data;
    --size;

    emu::setLogLevel(emu::LogLevel::Quiet);
    emu::EeliteStore store;
    FUZZ_CHECK(store.open("").outcome == emu::EeliteStore::OpenOutcome::InMemory);
    emu::SensorModel sensors(1);
    const emu::FaultOptions faults;
    emu::PhoneCore core(emu::PhoneProfile{}, faults, store, sensors);
    core.powerUp();
    emu::RequestHandler handler(core, faults, 1);

    // A decoder of our own sees the same requests, so each reply can be
    // matched with the request it answers.
    zdkproto::FrameDecoder requests;
    std::deque<zdkproto::Frame> asked;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = size - at < piece ? size - at : piece;
        requests.feed(data + at, n);
        while (auto frame = requests.next())
            if ((frame->command & zdkproto::ReplyBit) == 0)
                asked.push_back(*frame);

        for (const auto &reply : handler.feed(data + at, n)) {
            zdkproto::FrameDecoder check;
            check.feed(reply.bytes.data(), reply.bytes.size());
            const auto frame = check.next();
            FUZZ_CHECK(frame.has_value());
            FUZZ_CHECK(!check.next().has_value());
            FUZZ_CHECK(check.droppedBytes() == 0 && check.pendingBytes() == 0);
            FUZZ_CHECK(frame->payload.size() <= zdkproto::MaxPayload);
            FUZZ_CHECK(reply.requestBytes > 0);

            // Requests the phone left unanswered come first; skip to the one
            // this reply belongs to.
            std::optional<uint8_t> refused;
            if (frame->command == zdkproto::NakCode) {
                const auto nak = zdkproto::decodeNak(frame->payload);
                FUZZ_CHECK(nak.has_value());
                refused = nak->command;
            }
            const auto answers = [&](const zdkproto::Frame &request) {
                return request.seq == frame->seq &&
                       (refused ? *refused == request.command
                                : frame->command == (request.command | zdkproto::ReplyBit));
            };
            while (!asked.empty() && !answers(asked.front()))
                asked.pop_front();
            FUZZ_CHECK(!asked.empty());
            asked.pop_front();
        }
    }

    for (const auto &[id, block] : store.blocks()) {
        FUZZ_CHECK(id >= 0 && id <= emu::MaxBlockId);
        FUZZ_CHECK(block.version >= 0 && block.version <= emu::MaxBlockVersion);
        FUZZ_CHECK(block.data.size() <= emu::MaxBlockSize);
    }
    return 0;
}

VST_FUZZ_ENTRY(fuzzEmulatorRequests)
