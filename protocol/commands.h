// Command codes, refusal reasons and the payload of every command, with
// encoders and strict decoders (a payload of the wrong length decodes to
// nothing). All integers are little-endian.
#pragma once

#include "protocol/frame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zdkproto {

enum class Command : uint8_t {
    Ping = 0x01,
    MobileOff = 0x02,
    EnterServiceMode = 0x10,
    EnterBurnInMode = 0x11,
    EnterZdkMode = 0x12,
    GetHardwareId = 0x20,
    GetMobileInformation = 0x21,
    GetFlashSerial = 0x22,
    GetSensorData = 0x23,
    EeliteBlockInfo = 0x30,
    EeliteBlockRead = 0x31,
    EeliteBlockErase = 0x32,
    EeliteBlockWrite = 0x33,
};

// A reply carries the request's code with this bit set, or is a NAK.
inline constexpr uint8_t ReplyBit = 0x80;
inline constexpr uint8_t NakCode = 0xFF;

inline uint8_t code(Command c) {
    return static_cast<uint8_t>(c);
}
inline uint8_t replyCode(Command c) {
    return static_cast<uint8_t>(code(c) | ReplyBit);
}
// Whether code is one of the commands above (a request, not a reply).
bool isKnownRequest(uint8_t code);
// Service-mode entries are the only requests a phone out of service mode answers.
bool isServiceModeEntry(uint8_t code);

enum class NakReason : uint8_t {
    UnknownCommand = 1,
    BadPayload = 2,
    NoSuchBlock = 3,
    StorageFailure = 4,
    BlockTooLarge = 5,
    StorageFull = 6,
};

// The one service mode the phone knows; other mode values are refused.
inline constexpr uint8_t ServiceModeNormal = 1;
inline constexpr std::size_t MaxBlockData = 128;
inline constexpr std::size_t MobileInformationSize = 36;
inline constexpr std::size_t LanguageGroupSize = 16;
inline constexpr std::size_t ProductNameSize = 19;

struct MobileIdentity {
    uint8_t softwareVersion = 0;
    std::array<char, LanguageGroupSize> languageGroup{};
    std::array<char, ProductNameSize> productName{};
};

struct FlashSerial {
    uint32_t serial = 0;
    uint32_t second = 0;
};

// Volts, then degrees Celsius, in this order on the wire.
struct SensorReadings {
    double vBattMiddle = 0;
    double vBattMax = 0;
    double vBattMin = 0;
    double battTemp = 0;
    double envTemp = 0;
    double vcxoTemp = 0;
};

struct BlockInfo {
    uint16_t size = 0;
    uint16_t version = 0;
};

struct BlockContent {
    uint16_t version = 0;
    std::vector<uint8_t> data;
};

struct BlockWrite {
    uint16_t blockId = 0;
    uint16_t version = 0;
    std::vector<uint8_t> data;
};

struct Nak {
    uint8_t command = 0;
    uint8_t reason = 0;
};

// Payload encoders. A block payload longer than MaxBlockData gives nullopt.
std::vector<uint8_t> encodeServiceMode(uint8_t mode);
std::vector<uint8_t> encodeHardwareId(int32_t id);
std::vector<uint8_t> encodeMobileIdentity(const MobileIdentity &identity);
std::vector<uint8_t> encodeFlashSerial(const FlashSerial &serial);
std::vector<uint8_t> encodeSensorReadings(const SensorReadings &readings);
std::vector<uint8_t> encodeBlockId(uint16_t blockId);
std::vector<uint8_t> encodeBlockInfo(const BlockInfo &info);
std::optional<std::vector<uint8_t>> encodeBlockContent(const BlockContent &content);
std::optional<std::vector<uint8_t>> encodeBlockWrite(const BlockWrite &write);
std::vector<uint8_t> encodeNak(const Nak &nak);

std::optional<uint8_t> decodeServiceMode(const std::vector<uint8_t> &payload);
std::optional<int32_t> decodeHardwareId(const std::vector<uint8_t> &payload);
std::optional<MobileIdentity> decodeMobileIdentity(const std::vector<uint8_t> &payload);
std::optional<FlashSerial> decodeFlashSerial(const std::vector<uint8_t> &payload);
std::optional<SensorReadings> decodeSensorReadings(const std::vector<uint8_t> &payload);
std::optional<uint16_t> decodeBlockId(const std::vector<uint8_t> &payload);
std::optional<BlockInfo> decodeBlockInfo(const std::vector<uint8_t> &payload);
std::optional<BlockContent> decodeBlockContent(const std::vector<uint8_t> &payload);
std::optional<BlockWrite> decodeBlockWrite(const std::vector<uint8_t> &payload);
std::optional<Nak> decodeNak(const std::vector<uint8_t> &payload);

// "PING", "EELITE_BLOCK_READ", ...; "UNKNOWN" for codes not listed.
const char *commandName(uint8_t code);
const char *nakReasonText(uint8_t reason);
// One line for a trace: name, request/reply/NAK, seq and the decoded payload.
std::string describeFrame(const Frame &frame);

} // namespace zdkproto
