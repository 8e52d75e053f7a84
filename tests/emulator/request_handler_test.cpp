// The emulator's side of the wire protocol, in process: request bytes in,
// reply bytes out, decoded again with the shared framing.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "emulator/request_handler.h"
#include "protocol/commands.h"
#include "protocol/frame_decoder.h"

namespace {

using zdkproto::Command;
using zdkproto::Frame;
using zdkproto::NakReason;

// An encoding failure is recorded without ending the test, because an ASSERT cannot be used in a
// function that returns a value. The caller then goes on with an empty vector, so the handler is
// fed no bytes and the exchange fails too.
std::vector<uint8_t> wire(const Frame &frame) {
    const auto bytes = zdkproto::encodeFrame(frame);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<uint8_t>{});
}

// Collects digits in pairs: "7E" gives 7, then 7 * 16 + 14 = 126, which is pushed as 0x7E. Spaces
// may stand anywhere, even inside a pair. Letters must be upper case, since lower case would
// compute a wrong digit, and a single digit left at the end is dropped.
std::vector<uint8_t> hex(const char *text) {
    std::vector<uint8_t> bytes;
    unsigned value = 0;
    int digits = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == ' ')
            continue;
        value = value * 16 + unsigned(*p <= '9' ? *p - '0' : *p - 'A' + 10);
        if (++digits == 2) {
            bytes.push_back(uint8_t(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

// The payload is taken as given, with no check against the command, so the same helper builds the
// malformed requests that the refusal tests need.
Frame request(Command command, uint8_t seq, std::vector<uint8_t> payload = {}) {
    return Frame{seq, zdkproto::code(command), std::move(payload)};
}

// A refusal keeps the request's SEQ and carries two payload bytes, the refused command and the
// reason. A refused read with SEQ 4 therefore travels as 02 04 FF 31 03 after the start byte:
// length 2, SEQ 4, the NAK code, command 0x31, reason 3.
Frame nakFor(const Frame &req, NakReason reason) {
    return Frame{req.seq, zdkproto::NakCode, {req.command, uint8_t(reason)}};
}

// An answer repeats the SEQ and sets the reply bit in the command, so 0x10 comes back as 0x90 and
// 0x30 as 0xB0. With no payload given, the result is the bare acknowledgement.
Frame ackFor(const Frame &req, std::vector<uint8_t> payload = {}) {
    return Frame{req.seq, uint8_t(req.command | zdkproto::ReplyBit), std::move(payload)};
}

// Each test talks to a handler on top of a phone core, which in turn works on the profile, store
// and sensors held here. Requests go in through exchange() or feed(), and effects are then checked
// both in the replies and directly on the core and store. A freshly built phone is out of service
// mode, so most tests start with enterServiceMode().
class Handler : public ::testing::Test {
  protected:
    void SetUp() override { build({}); }

    // Can be called again in mid-test to get a phone with other faults or a changed profile;
    // service mode has to be entered anew afterwards. The handler is built on the core, so it is
    // destroyed first and created last. The sensor model is not rebuilt and carries on from its
    // present state.
    void build(const emu::FaultOptions &faults) {
        handler.reset();
        core.reset();
        store.open("");
        core.emplace(profile, faults, store, sensors);
        core->powerUp();
        handler.emplace(*core, faults, 7);
    }

    // Feeds raw bytes and decodes every reply that comes back.
    std::vector<Frame> feed(const std::vector<uint8_t> &bytes,
                            emu::Clock::time_point at = emu::Clock::time_point()) {
        std::vector<Frame> frames;
        for (auto &reply : handler->feed(bytes.data(), bytes.size(), at)) {
            // A new decoder for each reply means that a reply has to hold its whole frame by
            // itself. One that spilled over into the next would decode to nothing here.
            zdkproto::FrameDecoder decoder;
            decoder.feed(reply.bytes);
            while (auto frame = decoder.next())
                frames.push_back(*frame);
            lastRequestBytes = reply.requestBytes;
            lastReplyBytes = reply.bytes.size();
        }
        return frames;
    }

    // For requests that expect one answer or none: silence comes back as nullopt, which tests
    // compare against directly. More than one frame is recorded as a failure and the first is
    // still returned. Without a time, requests all happen at the clock's epoch, so no time passes
    // between them.
    std::optional<Frame> exchange(const Frame &req,
                                  emu::Clock::time_point at = emu::Clock::time_point()) {
        const auto frames = feed(wire(req), at);
        EXPECT_LE(frames.size(), 1u);
        if (frames.empty())
            return std::nullopt;
        return frames.front();
    }

    // Checks both the acknowledgement and the core's own state. A failed ASSERT leaves only this
    // helper, and the calling test carries on.
    void enterServiceMode() {
        const Frame entry = request(Command::EnterServiceMode, 200, {1});
        ASSERT_EQ(exchange(entry), ackFor(entry));
        ASSERT_TRUE(core->inServiceMode());
    }

    // Declaration order matters: members are destroyed from the bottom up, so the handler goes
    // before the core it works on, and the core before the profile, store and sensors it was built
    // from.
    emu::PhoneProfile profile;
    emu::EeliteStore store;
    // The fixed seed makes the sensor readings repeat from run to run.
    emu::SensorModel sensors{3};
    std::optional<emu::PhoneCore> core;
    std::optional<emu::RequestHandler> handler;
    std::size_t lastRequestBytes = 0;
    std::size_t lastReplyBytes = 0;
};

TEST_F(Handler, DocumentedExchangesGiveTheDocumentedBytes) {
    struct Row {
        const char *name;
        const char *requestBytes;
        const char *replyBytes;
    };
    // The rows share one phone and depend on their order: service mode comes first, because a ping
    // outside it gets no answer. In the ping reply, 7D 5E is a CRC byte 0x7E in stuffed form (0x5E
    // ^ 0x20). In the block info row, 43 00 is id 67, low byte first, and 14 00 01 00 is size 20,
    // version 1.
    const Row rows[] = {
        {"service mode", "7E 01 02 10 01 8F 46", "7E 00 02 90 29 47"},
        {"ping, stuffed CRC", "7E 00 01 01 EF 8C", "7E 00 01 81 7D 5E 04"},
        {"block info", "7E 02 03 30 43 00 53 69", "7E 04 03 B0 14 00 01 00 32 B1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both temporary vectors live until the end of the full expression, so the pointer from
        // data() stays valid throughout the call.
        const auto replies = handler->feed(hex(row.requestBytes).data(),
                                           hex(row.requestBytes).size(), emu::Clock::now());
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].bytes, hex(row.replyBytes));
        // The reply also reports how many wire bytes its request took, start byte and CRC
        // included: 7 for the service mode row.
        EXPECT_EQ(replies[0].requestBytes, hex(row.requestBytes).size());
    }
    // The documented refusal: a read of a block the phone does not keep.
    const auto read = wire(request(Command::EeliteBlockRead, 4, {68, 0}));
    const auto refused = handler->feed(read.data(), read.size(), {});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].bytes, hex("7E 02 04 FF 31 03 56 DA"));
}

TEST_F(Handler, EveryCommandIsAnsweredInServiceModeWithThePhonesValues) {
    profile.hardwareId = 0x2002;
    profile.softwareVersion = 9;
    profile.languageGroup = "Nordic";
    profile.productName = "Lumo L7 Sense";
    profile.flashSerial = 0xA1B2C3D4;
    // SetUp has already built a phone from the default profile; this builds one with the values
    // set above.
    build({});
    enterServiceMode();

    zdkproto::MobileIdentity identity;
    identity.softwareVersion = 9;
    // The lengths leave out the terminating zero, and the rest of each array keeps what the struct
    // starts with.
    std::memcpy(identity.languageGroup.data(), "Nordic", 6);
    std::memcpy(identity.productName.data(), "Lumo L7 Sense", 13);
    const emu::EeliteBlock calibration = emu::defaultBlocks().at(emu::CalibrationBlockId);
    // A block read answers with the version in two bytes, low byte first, followed by the data.
    // The fixed zero high byte holds as long as the default version is below 256.
    std::vector<uint8_t> readPayload = {uint8_t(calibration.version), 0};
    readPayload.insert(readPayload.end(), calibration.data.begin(), calibration.data.end());

    struct Row {
        const char *name;
        Frame req;
        std::vector<uint8_t> replyPayload;
    };
    // Expected payloads come mostly from the shared encoders, so these rows check the phone's
    // values rather than the byte layout. The flash serial travels with its complement, here
    // 0xA1B2C3D4 with 0x5E4D3C2B. Entering burn-in, ZDK or service mode again is acknowledged even
    // though the phone is already in service mode.
    const Row rows[] = {
        {"ping", request(Command::Ping, 1), {}},
        {"hardware id", request(Command::GetHardwareId, 2), zdkproto::encodeHardwareId(0x2002)},
        {"identity", request(Command::GetMobileInformation, 3),
         zdkproto::encodeMobileIdentity(identity)},
        {"flash serial", request(Command::GetFlashSerial, 4),
         zdkproto::encodeFlashSerial({0xA1B2C3D4, ~0xA1B2C3D4u})},
        {"block info", request(Command::EeliteBlockInfo, 5, {67, 0}),
         zdkproto::encodeBlockInfo({20, uint16_t(calibration.version)})},
        {"block read", request(Command::EeliteBlockRead, 6, {67, 0}), readPayload},
        {"burn-in entry", request(Command::EnterBurnInMode, 7), {}},
        {"ZDK entry", request(Command::EnterZdkMode, 8), {}},
        {"service entry again", request(Command::EnterServiceMode, 9, {1}), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exchange(row.req), ackFor(row.req, row.replyPayload));
    }

    // Sensor values drift, so they are held to ranges and to the order min, middle, max instead of
    // exact numbers.
    const auto sensorsReply = exchange(request(Command::GetSensorData, 10));
    ASSERT_TRUE(sensorsReply);
    EXPECT_EQ(sensorsReply->command, zdkproto::replyCode(Command::GetSensorData));
    const auto readings = zdkproto::decodeSensorReadings(sensorsReply->payload);
    ASSERT_TRUE(readings);
    EXPECT_GE(readings->vBattMin, 3.6);
    EXPECT_LE(readings->vBattMin, readings->vBattMiddle);
    EXPECT_LE(readings->vBattMiddle, readings->vBattMax);
    EXPECT_LE(readings->vBattMax, 4.2);
    for (double t : {readings->battTemp, readings->envTemp, readings->vcxoTemp}) {
        EXPECT_GE(t, 20.0);
        EXPECT_LE(t, 45.0);
    }

    // Switching off has to come last: it is acknowledged, but it takes the phone out of service
    // mode, and any row after it would meet silence.
    const Frame off = request(Command::MobileOff, 11);
    EXPECT_EQ(exchange(off), ackFor(off));
    EXPECT_FALSE(core->inServiceMode());
    EXPECT_EQ(exchange(request(Command::Ping, 12)), std::nullopt) << "off means out of service";
}

TEST_F(Handler, OutOfServiceModeOnlyTheThreeEntriesAreAnswered) {
    // The erase and write are well formed, so a phone that carried them out without answering
    // would be caught by the store comparison below. The 24 zero bytes of the write are id 0,
    // version 0 and 20 bytes of data.
    const Frame silentOnes[] = {
        request(Command::Ping, 1),
        request(Command::MobileOff, 2),
        request(Command::GetHardwareId, 3),
        request(Command::GetMobileInformation, 4),
        request(Command::GetFlashSerial, 5),
        request(Command::GetSensorData, 6),
        request(Command::EeliteBlockInfo, 7, {67, 0}),
        request(Command::EeliteBlockRead, 8, {67, 0}),
        request(Command::EeliteBlockErase, 9, {67, 0}),
        request(Command::EeliteBlockWrite, 10, std::vector<uint8_t>(24, 0)),
        request(Command::Ping, 11, {1}), // bad payload: still no answer
        Frame{12, 0x44, {}},             // unknown command: no answer either
    };
    const Frame entries[] = {
        request(Command::EnterServiceMode, 20, {1}),
        request(Command::EnterBurnInMode, 21),
        request(Command::EnterZdkMode, 22),
    };
    for (const Frame &entry : entries) {
        SCOPED_TRACE(zdkproto::commandName(entry.command));
        // The previous round's entry left the phone in service mode. Without a power-up here, the
        // requests that should meet silence would be answered from the second round on.
        core->powerUp();
        for (const Frame &req : silentOnes) {
            SCOPED_TRACE(zdkproto::describeFrame(req));
            EXPECT_EQ(exchange(req), std::nullopt);
        }
        EXPECT_EQ(store.blocks(), emu::defaultBlocks());
        EXPECT_EQ(exchange(entry), ackFor(entry));
        EXPECT_TRUE(core->inServiceMode());
    }
}

TEST_F(Handler, MalformedRequestsAreRefusedWithTheirReason) {
    enterServiceMode();
    struct Row {
        const char *name;
        Frame req;
        NakReason reason;
    };
    // The rows with a wrong id length use block 67, which exists, so the payload alone is to
    // blame. A write needs two id bytes, two version bytes and at least one byte of data, which is
    // why {67, 0, 1, 0} is still refused. Unknown commands in service mode are refused, where
    // outside it they get silence.
    const Row rows[] = {
        {"unknown command", Frame{1, 0x44, {}}, NakReason::UnknownCommand},
        {"unknown command 0x7F", Frame{2, 0x7F, {1, 2}}, NakReason::UnknownCommand},
        {"ping with payload", request(Command::Ping, 3, {0}), NakReason::BadPayload},
        {"service mode 2", request(Command::EnterServiceMode, 4, {2}), NakReason::BadPayload},
        {"service mode 0", request(Command::EnterServiceMode, 5, {0}), NakReason::BadPayload},
        {"service mode without mode", request(Command::EnterServiceMode, 6), NakReason::BadPayload},
        {"burn-in with payload", request(Command::EnterBurnInMode, 7, {1}), NakReason::BadPayload},
        {"ZDK with payload", request(Command::EnterZdkMode, 8, {1}), NakReason::BadPayload},
        {"hardware id with payload", request(Command::GetHardwareId, 9, {1}),
         NakReason::BadPayload},
        {"identity with payload", request(Command::GetMobileInformation, 10, {1}),
         NakReason::BadPayload},
        {"serial with payload", request(Command::GetFlashSerial, 11, {1}), NakReason::BadPayload},
        {"sensors with payload", request(Command::GetSensorData, 12, {1}), NakReason::BadPayload},
        {"off with payload", request(Command::MobileOff, 13, {1}), NakReason::BadPayload},
        {"info with one id byte", request(Command::EeliteBlockInfo, 14, {67}),
         NakReason::BadPayload},
        {"read with three id bytes", request(Command::EeliteBlockRead, 15, {67, 0, 0}),
         NakReason::BadPayload},
        {"erase without id", request(Command::EeliteBlockErase, 16), NakReason::BadPayload},
        {"write without version", request(Command::EeliteBlockWrite, 17, {67, 0, 1}),
         NakReason::BadPayload},
        {"write without data", request(Command::EeliteBlockWrite, 18, {67, 0, 1, 0}),
         NakReason::BadPayload},
        {"info of a missing block", request(Command::EeliteBlockInfo, 19, {68, 0}),
         NakReason::NoSuchBlock},
        {"read of a missing block", request(Command::EeliteBlockRead, 20, {0xFF, 0xFF}),
         NakReason::NoSuchBlock},
        {"erase of a missing block", request(Command::EeliteBlockErase, 21, {0, 0}),
         NakReason::NoSuchBlock},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exchange(row.req), nakFor(row.req, row.reason));
    }
    EXPECT_TRUE(core->inServiceMode()) << "a refused entry leaves the phone as it was";
    EXPECT_EQ(store.blocks(), emu::defaultBlocks());
}

TEST_F(Handler, EraseThenWriteThenReadOverTheWire) {
    enterServiceMode();
    const Frame erase = request(Command::EeliteBlockErase, 1, {67, 0});
    EXPECT_EQ(exchange(erase), ackFor(erase));
    const Frame info = request(Command::EeliteBlockInfo, 2, {67, 0});
    EXPECT_EQ(exchange(info), ackFor(info, {20, 0, 1, 0})) << "erase keeps size and version";
    std::vector<uint8_t> erased = {1, 0};
    // Two version bytes plus the block's 20 data bytes make 22. An erased block still exists and
    // reads as 0xFF throughout.
    erased.resize(22, 0xFF);
    const Frame read = request(Command::EeliteBlockRead, 3, {67, 0});
    EXPECT_EQ(exchange(read), ackFor(read, erased));

    // Data with both special bytes goes through stuffing both ways.
    std::vector<uint8_t> data(20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i % 2 == 0 ? 0x7E : 0x7D + i);
    // The write also replaces the version: 0x0302 is read back below as 02 03, low byte first.
    const auto writePayload = zdkproto::encodeBlockWrite({67, 0x0302, data});
    ASSERT_TRUE(writePayload);
    // This SEQ is the start byte, and the read below uses the escape byte as its SEQ, so the
    // header has to be stuffed as well as the data.
    const Frame write = request(Command::EeliteBlockWrite, 0x7E, *writePayload);
    EXPECT_EQ(exchange(write), ackFor(write));
    std::vector<uint8_t> expected = {0x02, 0x03};
    expected.insert(expected.end(), data.begin(), data.end());
    const Frame readAgain = request(Command::EeliteBlockRead, 0x7D, {67, 0});
    EXPECT_EQ(exchange(readAgain), ackFor(readAgain, expected));

    // A write to a new block creates it with the data's size, up to a full frame.
    const std::vector<uint8_t> big(zdkproto::MaxBlockData, 0x5A);
    const Frame create =
        request(Command::EeliteBlockWrite, 5, *zdkproto::encodeBlockWrite({500, 2, big}));
    EXPECT_EQ(exchange(create), ackFor(create));
    // F4 01 is 0x01F4, the id 500 just written. The expected size is given as one byte and a zero,
    // which holds while MaxBlockData is below 256.
    const Frame newInfo = request(Command::EeliteBlockInfo, 6, {0xF4, 0x01});
    EXPECT_EQ(exchange(newInfo), ackFor(newInfo, {uint8_t(zdkproto::MaxBlockData), 0, 2, 0}));
}

TEST_F(Handler, SeqIsCopiedForEveryValue) {
    enterServiceMode();
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end. The range includes 0x7D and 0x7E, which must be stuffed in both directions.
    for (int seq = 0; seq < 256; ++seq) {
        const Frame ping = request(Command::Ping, uint8_t(seq));
        const auto answered = exchange(ping);
        ASSERT_TRUE(answered) << seq;
        EXPECT_EQ(answered->seq, seq);
    }
}

TEST_F(Handler, NoiseBrokenFramesAndSplitRequestsAreSurvived) {
    enterServiceMode();
    // One stretch of line with several kinds of damage and two intact requests, SEQ 32 and 33.
    // Stuffing keeps a bare 0x7E out of a frame's inside, so the next one marks a new start,
    // whatever unfinished frame came before it.
    std::vector<uint8_t> line = {0x00, 0xFF, 0x7D, 0x13}; // noise
    line.insert(line.end(), {0x7E, 0xF0, 0x01});          // false start, LEN 240
    auto broken = wire(request(Command::GetHardwareId, 30));
    broken[broken.size() - 1] ^= 0x01; // bad CRC
    line.insert(line.end(), broken.begin(), broken.end());
    auto cut = wire(request(Command::GetFlashSerial, 31));
    line.insert(line.end(), cut.begin(), cut.begin() + 3); // truncated
    line.insert(line.end(), {0x7E, 0x7D, 0x01});           // bad escape
    const auto good = wire(request(Command::Ping, 32));
    line.insert(line.end(), good.begin(), good.end());
    line.push_back(0x55); // trailing noise
    const auto good2 = wire(request(Command::GetHardwareId, 33));
    line.insert(line.end(), good2.begin(), good2.end());

    // Whole, and byte by byte: the same two answers.
    for (std::size_t piece : {line.size(), std::size_t(1), std::size_t(5)}) {
        SCOPED_TRACE(piece);
        // Each pass starts with no partial frame left over. Within a pass there is no reset, so
        // the handler must keep an unfinished frame from one call to the next; with pieces of one
        // byte, every frame depends on that.
        handler->reset();
        std::vector<Frame> answers;
        for (std::size_t at = 0; at < line.size(); at += piece) {
            const std::vector<uint8_t> part(line.begin() + long(at),
                                            line.begin() + long(std::min(line.size(), at + piece)));
            for (const Frame &f : feed(part))
                answers.push_back(f);
        }
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0], ackFor(request(Command::Ping, 32)));
        EXPECT_EQ(answers[1], ackFor(request(Command::GetHardwareId, 33),
                                     zdkproto::encodeHardwareId(profile.hardwareId)));
    }
}

TEST_F(Handler, RandomLineNoiseNeverStopsTheNextRequest) {
    enterServiceMode();
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 random(2024);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> noise(random() % 300);
        for (uint8_t &b : noise) {
            // Plenty of start and escape bytes, the ones that steer the decoder.
            const unsigned pick = random() % 8;
            // Two picks in eight force a special byte, and the other six take any value.
            b = pick == 0 ? 0x7E : pick == 1 ? 0x7D : uint8_t(random());
        }
        // Whatever the noise answers (a CRC-valid accident is allowed), the
        // request after it gets its own answer last.
        feed(noise);
        const Frame ping = request(Command::Ping, uint8_t(round));
        const auto answers = feed(wire(ping));
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back(), ackFor(ping));
        // Noise that happened to form a valid switch-off request would silence the rounds after
        // it, so the test stops here rather than fail later for a less obvious reason.
        ASSERT_TRUE(core->inServiceMode());
    }
}

TEST_F(Handler, ResetDropsAHalfReceivedRequest) {
    enterServiceMode();
    const auto ping = wire(request(Command::Ping, 40));
    // The first four bytes are start, LEN, SEQ and command, which leaves the CRC for the second
    // part. Without the reset, that part would complete the ping and draw an answer; after it, the
    // same bytes belong to no frame. The whole ping at the end shows that the handler still works.
    EXPECT_TRUE(feed({ping.begin(), ping.begin() + 4}).empty());
    handler->reset();
    EXPECT_TRUE(feed({ping.begin() + 4, ping.end()}).empty());
    EXPECT_EQ(feed(ping).size(), 1u);
}

TEST_F(Handler, AWriteToAFullStoreIsRefusedAsFull) {
    enterServiceMode();
    // Fills the store directly, not over the wire. Each round uses a new id from 1000 up, so the
    // count grows by one and the loop ends at MaxBlocks. The id 9 written afterwards is not one of
    // these.
    for (int32_t id = 0; store.blocks().size() < emu::MaxBlocks; ++id)
        ASSERT_TRUE(store.write(1000 + id, {1, {1}}));
    const Frame write =
        request(Command::EeliteBlockWrite, 5, *zdkproto::encodeBlockWrite({9, 1, {7}}));
    EXPECT_EQ(exchange(write), nakFor(write, NakReason::StorageFull));
    EXPECT_STREQ(zdkproto::nakReasonText(uint8_t(NakReason::StorageFull)), "storage full");
}

TEST_F(Handler, RepliesAreNotRequests) {
    enterServiceMode();
    // Codes with the reply bit set get silence even in service mode, unlike unknown request codes
    // such as 0x44, which are refused.
    for (uint8_t code : {uint8_t(0x81), uint8_t(0xB0), zdkproto::NakCode}) {
        SCOPED_TRACE(int(code));
        EXPECT_EQ(exchange(Frame{1, code, {}}), std::nullopt);
    }
}

TEST_F(Handler, InjectedFaultsChangeOnlyTheirOwnAnswer) {
    struct Row {
        const char *name;
        // A pointer to member lets a row name its flag, so one loop can set any of them and
        // compare rows by flag.
        bool emu::FaultOptions::*fault;
        Frame req;
    };
    const Row rows[] = {
        {"query", &emu::FaultOptions::failQuery, request(Command::EeliteBlockInfo, 1, {67, 0})},
        {"read", &emu::FaultOptions::failRead, request(Command::EeliteBlockRead, 1, {67, 0})},
        {"erase", &emu::FaultOptions::failErase, request(Command::EeliteBlockErase, 1, {67, 0})},
        {"write", &emu::FaultOptions::failWrite,
         request(Command::EeliteBlockWrite, 1, *zdkproto::encodeBlockWrite({67, 1, {1, 2}}))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        emu::FaultOptions faults;
        faults.*row.fault = true;
        // A new phone for each row keeps the faults apart and starts out of service mode again.
        build(faults);
        enterServiceMode();
        EXPECT_EQ(exchange(row.req), nakFor(row.req, NakReason::StorageFailure));
        // The other operations run one after another on the same block. An erase in between does
        // no harm to a later read or write, since the block stays in the store. Only the absence
        // of a refusal is checked here, not the content of the answers.
        for (const Row &other : rows) {
            if (other.fault == row.fault)
                continue;
            SCOPED_TRACE(other.name);
            const auto answered = exchange(other.req);
            ASSERT_TRUE(answered);
            EXPECT_NE(answered->command, zdkproto::NakCode);
        }
    }
}

TEST_F(Handler, MisreportedBlockSizeShowsInQueryAndRead) {
    struct Row {
        int32_t reported;
        std::optional<std::size_t> readBytes; // none: the read is refused as too large
    };
    // The real block holds 20 bytes, so 16 cuts it short and 24 goes beyond it, yet the read
    // follows the reported size both times. At 0 the read succeeds with no data. At 129 and 65535
    // the query still reports the size, but the read is refused.
    const Row rows[] = {
        {16, 16}, {24, 24}, {0, 0}, {128, 128}, {129, std::nullopt}, {65535, std::nullopt}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reported);
        emu::FaultOptions faults;
        faults.reportedBlockSize = row.reported;
        build(faults);
        enterServiceMode();
        const Frame info = request(Command::EeliteBlockInfo, 1, {67, 0});
        EXPECT_EQ(exchange(info),
                  ackFor(info, zdkproto::encodeBlockInfo({uint16_t(row.reported), 1})));
        const Frame read = request(Command::EeliteBlockRead, 2, {67, 0});
        const auto answered = exchange(read);
        ASSERT_TRUE(answered);
        if (row.readBytes) {
            const auto content = zdkproto::decodeBlockContent(answered->payload);
            ASSERT_TRUE(content);
            EXPECT_EQ(content->data.size(), *row.readBytes);
        } else {
            EXPECT_EQ(*answered, nakFor(read, NakReason::BlockTooLarge));
        }
    }
}

TEST_F(Handler, EntryAfterRefusedOffersAndPingLimit) {
    emu::FaultOptions faults;
    faults.refuseServiceEntries = 3;
    faults.pingLimit = 2;
    build(faults);
    // Offers of one call share a SEQ; the phone counts frames, not calls.
    const Frame offer = request(Command::EnterServiceMode, 9, {1});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchange(offer), std::nullopt) << i;
    EXPECT_EQ(exchange(offer), ackFor(offer));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(exchange(request(Command::Ping, uint8_t(i))));
    // The limit of 2 was used up by the pings with SEQ 0 and 1, so this third one gets silence
    // although the phone is still in service mode.
    EXPECT_EQ(exchange(request(Command::Ping, 3)), std::nullopt);
    EXPECT_TRUE(exchange(request(Command::GetHardwareId, 4))) << "only pings go unanswered";
}

TEST_F(Handler, SilentPhoneAnswersNothing) {
    emu::FaultOptions faults;
    faults.silent = true;
    build(faults);
    // Service mode is not entered first, because that helper needs an answer. Valid entries are
    // what a phone outside service mode would normally answer, so their silence comes from the
    // fault and not from the mode.
    for (const Frame &req :
         {request(Command::EnterServiceMode, 1, {1}), request(Command::EnterServiceMode, 2, {7}),
          request(Command::EnterBurnInMode, 3), Frame{4, 0x44, {}}})
        EXPECT_EQ(exchange(req), std::nullopt);
}

// An ignored command gets no answer; every other one still does.
TEST_F(Handler, IgnoredCommandsAloneGoUnanswered) {
    emu::FaultOptions faults;
    // The command is met with silence, not with a refusal, and the phone stays in service mode for
    // the ping that follows.
    faults.ignored = {zdkproto::code(Command::GetSensorData)};
    build(faults);
    enterServiceMode();
    const Frame ping = request(Command::Ping, 1);
    EXPECT_EQ(exchange(ping), ackFor(ping));
    EXPECT_EQ(exchange(request(Command::GetSensorData, 2)), std::nullopt);
    const Frame again = request(Command::Ping, 3);
    EXPECT_EQ(exchange(again), ackFor(again));
}

// A held request is neither carried out nor answered, once; the requests
// after it, in the same bytes or later, are answered as ever.
TEST_F(Handler, AHeldRequestIsNeitherCarriedOutNorAnswered) {
    emu::FaultOptions faults;
    // Command and count together name one request: here the second erase since the phone was
    // built. Writes, pings and reads in between do not move the count.
    faults.holdOn = emu::RequestTrigger{zdkproto::code(Command::EeliteBlockErase), 2};
    build(faults);
    enterServiceMode();
    std::vector<uint8_t> data(20, 0x11);
    const Frame write =
        request(Command::EeliteBlockWrite, 1, *zdkproto::encodeBlockWrite({67, 1, data}));
    ASSERT_EQ(exchange(write), ackFor(write));
    const Frame first = request(Command::EeliteBlockErase, 2, {67, 0});
    ASSERT_EQ(exchange(first), ackFor(first)) << "the first erase is not the one held";
    // Puts the 0x11 data back after the first erase. Otherwise the block would already read as
    // 0xFF and an erase that was carried out in spite of the hold could not be told from one that
    // was not.
    ASSERT_EQ(exchange(write), ackFor(write));

    const Frame held = request(Command::EeliteBlockErase, 3, {67, 0});
    const Frame ping = request(Command::Ping, 4);
    std::vector<uint8_t> both = wire(held);
    const auto pingBytes = wire(ping);
    both.insert(both.end(), pingBytes.begin(), pingBytes.end());
    EXPECT_EQ(feed(both), std::vector<Frame>{ackFor(ping)}) << "only the ping is answered";
    std::vector<uint8_t> stored = {1, 0};
    stored.insert(stored.end(), data.begin(), data.end());
    const Frame read = request(Command::EeliteBlockRead, 5, {67, 0});
    EXPECT_EQ(exchange(read), ackFor(read, stored)) << "the held erase erased nothing";

    const Frame third = request(Command::EeliteBlockErase, 6, {67, 0});
    EXPECT_EQ(exchange(third), ackFor(third)) << "held once only";
    std::vector<uint8_t> erased = {1, 0};
    erased.resize(22, 0xFF);
    // The same read that showed the stored data now shows 0xFF, so the third erase was carried out
    // as well as acknowledged.
    EXPECT_EQ(exchange(read), ackFor(read, erased));
}

TEST_F(Handler, GarbageGoesBeforeEachReplyAndTheReplyStillDecodes) {
    emu::FaultOptions faults;
    faults.garbageBytes = 40;
    build(faults);
    const Frame entry = request(Command::EnterServiceMode, 1, {1});
    const Frame ping = request(Command::Ping, 2);
    // Both requests arrive in one call, and the ping is answered only if the entry before it has
    // already taken effect.
    std::vector<uint8_t> both = wire(entry);
    const auto pingBytes = wire(ping);
    both.insert(both.end(), pingBytes.begin(), pingBytes.end());
    const auto replies = handler->feed(both.data(), both.size(), {});
    ASSERT_EQ(replies.size(), 2u);
    // One decoder takes both replies as a continuous stream, so the second reply's garbage follows
    // straight after the first frame. The final nullopt shows that the garbage produced no frames
    // of its own.
    zdkproto::FrameDecoder decoder;
    for (const auto &reply : replies) {
        // The shortest frame is 6 bytes: start, LEN, SEQ, command and two CRC bytes. The check is
        // a lower bound because stuffing can lengthen it.
        EXPECT_GE(reply.bytes.size(), 40u + 6u);
        decoder.feed(reply.bytes);
    }
    EXPECT_EQ(decoder.next(), ackFor(entry));
    EXPECT_EQ(decoder.next(), ackFor(ping));
    EXPECT_EQ(decoder.next(), std::nullopt);
}

TEST_F(Handler, SensorsDriftWithTheTimeBetweenReads) {
    enterServiceMode();
    // Time is passed in with each request, so ten hours of drift need no waiting.
    const auto start = emu::Clock::time_point() + std::chrono::hours(1);
    auto readAt = [&](emu::Clock::time_point at) {
        const auto answered = exchange(request(Command::GetSensorData, 1), at);
        EXPECT_TRUE(answered);
        // A missing or undecodable answer falls back to default readings, so the lambda can always
        // return a value.
        return zdkproto::decodeSensorReadings(answered ? answered->payload : std::vector<uint8_t>{})
            .value_or(zdkproto::SensorReadings{});
    };
    const auto first = readAt(start);
    double largestMove = 0;
    for (int hour = 1; hour <= 10; ++hour) {
        const auto later = readAt(start + std::chrono::hours(hour));
        // The largest distance from the first reading is kept because a wandering value may be
        // back near its start at any single hour; one hour beyond 0.3 is enough.
        largestMove = std::max(largestMove, std::abs(later.envTemp - first.envTemp));
        EXPECT_GE(later.envTemp, 20.0);
        EXPECT_LE(later.envTemp, 45.0);
    }
    EXPECT_GT(largestMove, 0.3) << "hours apart, the environment temperature wanders";
}

} // namespace

namespace {

// The Nth request of the named command is swallowed and reported, once; the
// counts go on across a reset (an unplug), and other commands do not count.
TEST_F(Handler, RequestTriggersFireOnceAtTheirRequest) {
    using Trigger = emu::RequestHandler::Trigger;
    struct Row {
        const char *name;
        bool die;
        Command command;
        int count;
    };
    const Row rows[] = {
        {"unplug on the first ping", false, Command::Ping, 1},
        {"unplug on the third ping", false, Command::Ping, 3},
        {"die on the second block write", true, Command::EeliteBlockWrite, 2},
        {"die on the first service-mode entry", true, Command::EnterServiceMode, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        emu::FaultOptions faults;
        const emu::RequestTrigger trigger{zdkproto::code(row.command), row.count};
        (row.die ? faults.dieOn : faults.unplugOn) = trigger;
        build(faults);
        const Trigger expected = row.die ? Trigger::Die : Trigger::Unplug;
        // Requests of another command in between never count.
        const Command other =
            row.command == Command::GetHardwareId ? Command::Ping : Command::GetHardwareId;
        // A valid write of 24 bytes: id 67, version 1 and 20 bytes of data.
        std::vector<uint8_t> writePayload = {67, 0, 1, 0};
        writePayload.insert(writePayload.end(), 20, 0x11);
        const std::vector<uint8_t> payload = row.command == Command::EeliteBlockWrite ? writePayload
                                             : row.command == Command::EnterServiceMode
                                                 ? std::vector<uint8_t>{1}
                                                 : std::vector<uint8_t>{};
        // For the row that triggers on service mode entry, the helper's own entry would be counted
        // as the first and swallowed, so the phone stays out of service mode until the loop's
        // second entry.
        if (row.command != Command::EnterServiceMode)
            enterServiceMode();
        // Two rounds past the count show that the trigger does not fire again. For a count of 3
        // the rounds run from 1 to 5, and only round 3 loses its requests.
        for (int i = 1; i <= row.count + 2; ++i) {
            SCOPED_TRACE(i);
            // In the service mode row this request may go unanswered, since the phone is not yet
            // in service mode during the first two rounds. It is sent in any case, to show that it
            // does not fire the trigger.
            ASSERT_TRUE(exchange(request(other, uint8_t(100 + i))).has_value() ||
                        row.command == Command::EnterServiceMode);
            EXPECT_EQ(handler->takeTrigger(), Trigger::None);
            const Frame req = request(row.command, uint8_t(i), payload);
            // A following request in the same bytes is dropped with the one that fired.
            std::vector<uint8_t> bytes = wire(req);
            const auto second = wire(request(other, 250));
            bytes.insert(bytes.end(), second.begin(), second.end());
            const auto frames = feed(bytes);
            // The handler only reports the event; carrying out the unplug or death is left to its
            // caller. Nobody does so here, which is why the phone answers again in the next round
            // without a power-up.
            if (i == row.count) {
                EXPECT_TRUE(frames.empty());
                EXPECT_EQ(handler->takeTrigger(), expected);
                // Taking the trigger clears it, so a caller sees each event once.
                EXPECT_EQ(handler->takeTrigger(), Trigger::None);
                // A reset in between, as after an unplug, keeps the counts.
                handler->reset();
            } else {
                // Both requests are answered, including the second one in the service mode row,
                // because the entry just before it in the same bytes has taken effect.
                EXPECT_EQ(frames.size(), 2u);
                EXPECT_EQ(handler->takeTrigger(), Trigger::None);
            }
        }
    }
}

} // namespace
