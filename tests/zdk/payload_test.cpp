// Payload codecs of every command: exact bytes for the fixed layouts, round
// trips, and refusal of payloads of the wrong length.
#include "protocol/commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace zdkproto;

// The expected bytes are written out by hand, because a round trip would still pass if encoder and
// decoder shared the same wrong byte order.
TEST(Payload, FixedLayoutsAreLittleEndian) {
    EXPECT_EQ(encodeHardwareId(0x01020304), (std::vector<uint8_t>{4, 3, 2, 1}));
    // -2 is 0xFFFFFFFE in two's complement, so its lowest byte, FE, comes first.
    EXPECT_EQ(encodeHardwareId(-2), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    // The first value fills four bytes although 0x12AB needs two, which puts the second value at
    // offset 4.
    EXPECT_EQ(encodeFlashSerial({0x12AB, 0xA0B0C0D0}),
              (std::vector<uint8_t>{0xAB, 0x12, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0}));
    EXPECT_EQ(encodeBlockId(67), (std::vector<uint8_t>{67, 0}));
    EXPECT_EQ(encodeBlockInfo({20, 0x0102}), (std::vector<uint8_t>{20, 0, 2, 1}));
    EXPECT_EQ(encodeNak({0x31, 3}), (std::vector<uint8_t>{0x31, 3}));
    // 1.0 is 0x3FF0000000000000; its bytes go lowest first.
    const auto s = encodeSensorReadings({1.0, 0, 0, 0, 0, -2.0});
    // Six doubles of 8 bytes make 48. A failure has to end the test here, since the slices below
    // would run past the end of a shorter vector.
    ASSERT_EQ(s.size(), 48u);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // The sixth double starts at 5 * 8 = 40. -2.0 is 0xC000000000000000, so its one nonzero byte
    // comes last.
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 40, s.end()),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0xC0}));
}

// The version takes byte 0, the language group starts at 1 and the product name at 17, which
// leaves 16 bytes for the group.
TEST(Payload, MobileIdentityKeepsTheRecordLayout) {
    MobileIdentity m;
    m.softwareVersion = 42;
    // The 8 takes in the NUL after the seven letters of "Western", and the 11 below does the same
    // for the ten characters of "Talpa T120", so the comparisons cover the terminators too.
    std::memcpy(m.languageGroup.data(), "Western", 8);
    std::memcpy(m.productName.data(), "Talpa T120", 11);
    const auto bytes = encodeMobileIdentity(m);
    ASSERT_EQ(bytes.size(), MobileInformationSize);
    EXPECT_EQ(bytes[0], 42);
    EXPECT_EQ(std::memcmp(bytes.data() + 1, "Western", 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 17, "Talpa T120", 11), 0);
    const auto back = decodeMobileIdentity(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->softwareVersion, 42);
    EXPECT_EQ(back->languageGroup, m.languageGroup);
    EXPECT_EQ(back->productName, m.productName);
}

TEST(Payload, RoundTrips) {
    // The values are compared exactly, since a double has to come back unchanged. 1e300 is beyond
    // the range of a float, so narrowing on the way would show.
    const SensorReadings r{3.712, 4.2, 3.3, 25.8, -273.0, 1e300};
    const auto rb = decodeSensorReadings(encodeSensorReadings(r));
    ASSERT_TRUE(rb.has_value());
    EXPECT_EQ(rb->vBattMiddle, r.vBattMiddle);
    EXPECT_EQ(rb->vBattMax, r.vBattMax);
    EXPECT_EQ(rb->vBattMin, r.vBattMin);
    EXPECT_EQ(rb->battTemp, r.battTemp);
    EXPECT_EQ(rb->envTemp, r.envTemp);
    EXPECT_EQ(rb->vcxoTemp, r.vcxoTemp);

    EXPECT_EQ(decodeHardwareId(encodeHardwareId(INT32_MIN)), INT32_MIN);
    EXPECT_EQ(decodeServiceMode(encodeServiceMode(1)), 1);
    EXPECT_EQ(decodeBlockId(encodeBlockId(0xFFFF)), 0xFFFF);
    const auto fs = decodeFlashSerial(encodeFlashSerial({0xFFFFFFFF, 7}));
    ASSERT_TRUE(fs.has_value());
    EXPECT_EQ(fs->serial, 0xFFFFFFFFu);
    EXPECT_EQ(fs->second, 7u);
    const auto bi = decodeBlockInfo(encodeBlockInfo({20, 3}));
    ASSERT_TRUE(bi.has_value());
    EXPECT_EQ(bi->size, 20);
    EXPECT_EQ(bi->version, 3);

    // An empty block, a small one and the largest allowed. The fill is cut to a byte, as in 37 * 7
    // = 259 giving 3, and repeats only after 256 bytes, so shifted data shows up.
    for (std::size_t n : {std::size_t{0}, std::size_t{20}, MaxBlockData}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> data(n);
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<uint8_t>(i * 7);
        const auto content = encodeBlockContent({9, data});
        ASSERT_TRUE(content.has_value());
        const auto cb = decodeBlockContent(*content);
        ASSERT_TRUE(cb.has_value());
        EXPECT_EQ(cb->version, 9);
        EXPECT_EQ(cb->data, data);
        const auto write = encodeBlockWrite({67, 2, data});
        ASSERT_TRUE(write.has_value());
        // Block id and version put four bytes ahead of the data, and the largest block must still
        // fit a frame's payload with them.
        EXPECT_LE(write->size(), MaxPayload);
        const auto wb = decodeBlockWrite(*write);
        ASSERT_TRUE(wb.has_value());
        EXPECT_EQ(wb->blockId, 67);
        EXPECT_EQ(wb->version, 2);
        EXPECT_EQ(wb->data, data);
    }
    // One byte over the limit makes the encoder return nothing instead of a shortened block.
    EXPECT_FALSE(encodeBlockContent({0, std::vector<uint8_t>(MaxBlockData + 1)}).has_value());
    EXPECT_FALSE(encodeBlockWrite({0, 0, std::vector<uint8_t>(MaxBlockData + 1)}).has_value());
}

TEST(Payload, DecodersRefuseWrongLengths) {
    struct Row {
        const char *name;
        // The decoders return different optional types; the lambdas reduce them to whether a value
        // came back.
        std::function<bool(const std::vector<uint8_t> &)> decodes;
        // Lengths next to the accepted ones, such as 3 and 5 around the hardware id's four bytes.
        // Block content varies in length, so it is tried below its two-byte version and, with
        // MaxBlockData + 3, one byte above version plus full data.
        std::vector<std::size_t> badSizes;
    } rows[] = {
        {"service mode", [](auto &p) { return decodeServiceMode(p).has_value(); }, {0, 2}},
        {"hardware id", [](auto &p) { return decodeHardwareId(p).has_value(); }, {0, 3, 5}},
        {"identity", [](auto &p) { return decodeMobileIdentity(p).has_value(); }, {35, 37}},
        {"flash serial", [](auto &p) { return decodeFlashSerial(p).has_value(); }, {4, 9}},
        {"sensors", [](auto &p) { return decodeSensorReadings(p).has_value(); }, {0, 47, 49}},
        {"block id", [](auto &p) { return decodeBlockId(p).has_value(); }, {1, 3}},
        {"block info", [](auto &p) { return decodeBlockInfo(p).has_value(); }, {2, 5}},
        {"block content",
         [](auto &p) { return decodeBlockContent(p).has_value(); },
         {0, 1, MaxBlockData + 3}},
        {"block write",
         [](auto &p) { return decodeBlockWrite(p).has_value(); },
         {0, 3, MaxBlockData + 5}},
        {"nak", [](auto &p) { return decodeNak(p).has_value(); }, {0, 1, 3}},
    };
    for (const auto &row : rows) {
        for (std::size_t n : row.badSizes) {
            SCOPED_TRACE(std::string(row.name) + " of " + std::to_string(n) + " bytes");
            EXPECT_FALSE(row.decodes(std::vector<uint8_t>(n, 0x55)));
        }
    }
}

TEST(Payload, CommandTablesAgree) {
    int known = 0;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        const auto code8 = static_cast<uint8_t>(c);
        // Checks both directions: a code that is no request must have no name, and a request must
        // have one.
        if (!isKnownRequest(code8)) {
            EXPECT_STREQ(commandName(code8), "UNKNOWN") << c;
            continue;
        }
        ++known;
        EXPECT_STRNE(commandName(code8), "UNKNOWN") << c;
        EXPECT_EQ(code8 & ReplyBit, 0) << "request codes leave the reply bit clear";
    }
    // Adding or removing a request code changes this count, so it has to be updated along with the
    // tables.
    EXPECT_EQ(known, 13);
    EXPECT_TRUE(isServiceModeEntry(code(Command::EnterServiceMode)));
    EXPECT_TRUE(isServiceModeEntry(code(Command::EnterBurnInMode)));
    EXPECT_TRUE(isServiceModeEntry(code(Command::EnterZdkMode)));
    EXPECT_FALSE(isServiceModeEntry(code(Command::Ping)));
}

TEST(Payload, DescribesFramesForTheTrace) {
    struct Row {
        Frame frame;
        // The whole text is compared, so a change of wording in describeFrame needs the same
        // change here. The two-byte hardware id shows that a payload its decoder refuses is
        // reported by its length.
        const char *text;
    } rows[] = {
        {{3, code(Command::Ping), {}}, "PING request seq 3"},
        {{3, replyCode(Command::Ping), {}}, "PING reply seq 3"},
        {{4, code(Command::EeliteBlockRead), encodeBlockId(67)},
         "EELITE_BLOCK_READ request seq 4: block 67"},
        {{5, replyCode(Command::EeliteBlockInfo), encodeBlockInfo({20, 1})},
         "EELITE_BLOCK_INFO reply seq 5: size 20, version 1"},
        {{6, NakCode, encodeNak({code(Command::EeliteBlockWrite), 4})},
         "NAK seq 6 to EELITE_BLOCK_WRITE: storage failure (reason 4)"},
        {{7, replyCode(Command::GetHardwareId), {1, 2}},
         "GET_HARDWARE_ID reply seq 7: malformed payload of 2 bytes"},
        {{8, 0x55, {}}, "UNKNOWN command 0x55 seq 8, 0 payload bytes"},
        {{9, replyCode(Command::GetFlashSerial), encodeFlashSerial({0x12AB, 0})},
         "GET_FLASH_SERIAL reply seq 9: serial 0x000012AB, second value 0x00000000"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(describeFrame(row.frame), row.text);
    }
}
