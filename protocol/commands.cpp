// Payload codecs. Doubles travel as the little-endian bytes of their IEEE 754
// binary64 form, assembled byte by byte so the host's order does not matter.
#include "protocol/commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zdkproto {

namespace {

// Low byte first: 0x1234 goes out as 34 12.
void putU16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Shifts by 0, 8, 16 and 24 bits, so 0x12345678 goes out as 78 56 34 12.
void putU32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Copies the bits into an integer with memcpy, since reading a double through an integer pointer
// would break the aliasing rules. 1.0 goes out as six zero bytes, then F0 3F.
void putDouble(std::vector<uint8_t> &out, double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Does no bounds check: bytes at and at + 1 must exist. The decoders compare the payload size
// before they call this or its wider siblings.
uint16_t getU16(const std::vector<uint8_t> &in, std::size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

// Starts at the highest byte and shifts it up as lower ones join, undoing putU32. Four bytes from
// at must exist.
uint32_t getU32(const std::vector<uint8_t> &in, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | in[at + static_cast<std::size_t>(i)];
    return v;
}

// Undoes putDouble and needs eight bytes from at. Any bit pattern is taken, so NaN and infinity
// can come out.
double getDouble(const std::vector<uint8_t> &in, std::size_t at) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | in[at + static_cast<std::size_t>(i)];
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A text field as it may be shown: up to its first NUL, unprintable bytes as '?'.
std::string printable(const char *field, std::size_t size) {
    std::string s;
    // The size bound matters because a field filled to its last byte has no NUL to stop at.
    for (std::size_t i = 0; i < size && field[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return s;
}

// The attribute lets the compiler check each call's arguments against its format string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    // Text beyond 255 characters is cut. Block data is therefore appended outside this function:
    // 128 bytes in hex take 383 characters.
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The separator depends on whether anything has been written yet: 0A and FF give "0A FF", and no
// bytes give an empty string.
std::string hexBytes(const std::vector<uint8_t> &bytes) {
    std::string s;
    for (uint8_t b : bytes)
        s += format(s.empty() ? "%02X" : " %02X", b);
    return s;
}

} // namespace

// Expects a code without ReplyBit; a reply code counts as unknown. Casting an unlisted value is
// well defined because Command has a fixed underlying type, and such a value falls past the
// switch. A new command must be added here, or describeFrame will call it unknown.
bool isKnownRequest(uint8_t c) {
    switch (static_cast<Command>(c)) {
    case Command::Ping:
    case Command::MobileOff:
    case Command::EnterServiceMode:
    case Command::EnterBurnInMode:
    case Command::EnterZdkMode:
    case Command::GetHardwareId:
    case Command::GetMobileInformation:
    case Command::GetFlashSerial:
    case Command::GetSensorData:
    case Command::EeliteBlockInfo:
    case Command::EeliteBlockRead:
    case Command::EeliteBlockErase:
    case Command::EeliteBlockWrite:
        return true;
    }
    return false;
}

bool isServiceModeEntry(uint8_t c) {
    return c == code(Command::EnterServiceMode) || c == code(Command::EnterBurnInMode) ||
           c == code(Command::EnterZdkMode);
}

std::vector<uint8_t> encodeServiceMode(uint8_t mode) {
    return {mode};
}

// The cast keeps the bit pattern, so -1 travels as FF FF FF FF and decodeHardwareId turns it back.
std::vector<uint8_t> encodeHardwareId(int32_t id) {
    std::vector<uint8_t> out;
    putU32(out, static_cast<uint32_t>(id));
    return out;
}

// One version byte, 16 bytes of language group and 19 of product name make the 36 bytes the
// decoder insists on. Both arrays go out whole, including whatever follows a NUL.
std::vector<uint8_t> encodeMobileIdentity(const MobileIdentity &identity) {
    std::vector<uint8_t> out;
    out.reserve(MobileInformationSize);
    out.push_back(identity.softwareVersion);
    out.insert(out.end(), identity.languageGroup.begin(), identity.languageGroup.end());
    out.insert(out.end(), identity.productName.begin(), identity.productName.end());
    return out;
}

std::vector<uint8_t> encodeFlashSerial(const FlashSerial &serial) {
    std::vector<uint8_t> out;
    putU32(out, serial.serial);
    putU32(out, serial.second);
    return out;
}

// The order of this list is the wire order and must match the offsets in decodeSensorReadings. Six
// doubles of 8 bytes make the 48 reserved.
std::vector<uint8_t> encodeSensorReadings(const SensorReadings &r) {
    std::vector<uint8_t> out;
    out.reserve(48);
    for (double d : {r.vBattMiddle, r.vBattMax, r.vBattMin, r.battTemp, r.envTemp, r.vcxoTemp})
        putDouble(out, d);
    return out;
}

std::vector<uint8_t> encodeBlockId(uint16_t blockId) {
    std::vector<uint8_t> out;
    putU16(out, blockId);
    return out;
}

std::vector<uint8_t> encodeBlockInfo(const BlockInfo &info) {
    std::vector<uint8_t> out;
    putU16(out, info.size);
    putU16(out, info.version);
    return out;
}

// The limit covers the data alone; with the version in front a payload can reach 130 bytes. No
// length is written, since the decoder takes everything after the version as data.
std::optional<std::vector<uint8_t>> encodeBlockContent(const BlockContent &content) {
    if (content.data.size() > MaxBlockData)
        return std::nullopt;
    std::vector<uint8_t> out;
    putU16(out, content.version);
    out.insert(out.end(), content.data.begin(), content.data.end());
    return out;
}

// Block id, version, then data, at most 132 bytes in all. Data over the limit is refused whole,
// not cut.
std::optional<std::vector<uint8_t>> encodeBlockWrite(const BlockWrite &write) {
    if (write.data.size() > MaxBlockData)
        return std::nullopt;
    std::vector<uint8_t> out;
    putU16(out, write.blockId);
    putU16(out, write.version);
    out.insert(out.end(), write.data.begin(), write.data.end());
    return out;
}

std::vector<uint8_t> encodeNak(const Nak &nak) {
    return {nak.command, nak.reason};
}

// Checks the length only; whether the mode is one the phone knows is left to the caller.
std::optional<uint8_t> decodeServiceMode(const std::vector<uint8_t> &p) {
    if (p.size() != 1)
        return std::nullopt;
    return p[0];
}

std::optional<int32_t> decodeHardwareId(const std::vector<uint8_t> &p) {
    if (p.size() != 4)
        return std::nullopt;
    return static_cast<int32_t>(getU32(p, 0));
}

// Copies both text fields raw, so neither is sure to end in a NUL. They need a bounded reader such
// as printable, not a C string function.
std::optional<MobileIdentity> decodeMobileIdentity(const std::vector<uint8_t> &p) {
    if (p.size() != MobileInformationSize)
        return std::nullopt;
    MobileIdentity identity;
    identity.softwareVersion = p[0];
    std::memcpy(identity.languageGroup.data(), p.data() + 1, LanguageGroupSize);
    std::memcpy(identity.productName.data(), p.data() + 1 + LanguageGroupSize, ProductNameSize);
    return identity;
}

std::optional<FlashSerial> decodeFlashSerial(const std::vector<uint8_t> &p) {
    if (p.size() != 8)
        return std::nullopt;
    return FlashSerial{getU32(p, 0), getU32(p, 4)};
}

// The values fill SensorReadings in declaration order. All six are doubles, so reordering the
// struct would swap readings without a compiler error.
std::optional<SensorReadings> decodeSensorReadings(const std::vector<uint8_t> &p) {
    if (p.size() != 48)
        return std::nullopt;
    return SensorReadings{getDouble(p, 0),  getDouble(p, 8),  getDouble(p, 16),
                          getDouble(p, 24), getDouble(p, 32), getDouble(p, 40)};
}

std::optional<uint16_t> decodeBlockId(const std::vector<uint8_t> &p) {
    if (p.size() != 2)
        return std::nullopt;
    return getU16(p, 0);
}

std::optional<BlockInfo> decodeBlockInfo(const std::vector<uint8_t> &p) {
    if (p.size() != 4)
        return std::nullopt;
    return BlockInfo{getU16(p, 0), getU16(p, 2)};
}

// The lower bound is tested first so that the unsigned subtraction cannot wrap. A payload of
// exactly 2 bytes is valid and gives empty data.
std::optional<BlockContent> decodeBlockContent(const std::vector<uint8_t> &p) {
    if (p.size() < 2 || p.size() - 2 > MaxBlockData)
        return std::nullopt;
    return BlockContent{getU16(p, 0), std::vector<uint8_t>(p.begin() + 2, p.end())};
}

// Accepts 4 to 132 bytes; exactly 4 means a write with no data.
std::optional<BlockWrite> decodeBlockWrite(const std::vector<uint8_t> &p) {
    if (p.size() < 4 || p.size() - 4 > MaxBlockData)
        return std::nullopt;
    return BlockWrite{getU16(p, 0), getU16(p, 2), std::vector<uint8_t>(p.begin() + 4, p.end())};
}

// Unknown command or reason values still decode; commandName and nakReasonText have fallback texts
// for them.
std::optional<Nak> decodeNak(const std::vector<uint8_t> &p) {
    if (p.size() != 2)
        return std::nullopt;
    return Nak{p[0], p[1]};
}

// Takes the request code, so the reply bit must be cleared first: 0x81 would give "UNKNOWN" where
// 0x01 gives "PING". The results are string literals that nobody has to free.
const char *commandName(uint8_t c) {
    switch (static_cast<Command>(c)) {
    case Command::Ping:
        return "PING";
    case Command::MobileOff:
        return "MOBILE_OFF";
    case Command::EnterServiceMode:
        return "ENTER_SERVICE_MODE";
    case Command::EnterBurnInMode:
        return "ENTER_BURN_IN_MODE";
    case Command::EnterZdkMode:
        return "ENTER_ZDK_MODE";
    case Command::GetHardwareId:
        return "GET_HARDWARE_ID";
    case Command::GetMobileInformation:
        return "GET_MOBILE_INFORMATION";
    case Command::GetFlashSerial:
        return "GET_FLASH_SERIAL";
    case Command::GetSensorData:
        return "GET_SENSOR_DATA";
    case Command::EeliteBlockInfo:
        return "EELITE_BLOCK_INFO";
    case Command::EeliteBlockRead:
        return "EELITE_BLOCK_READ";
    case Command::EeliteBlockErase:
        return "EELITE_BLOCK_ERASE";
    case Command::EeliteBlockWrite:
        return "EELITE_BLOCK_WRITE";
    }
    return "UNKNOWN";
}

const char *nakReasonText(uint8_t reason) {
    switch (static_cast<NakReason>(reason)) {
    case NakReason::UnknownCommand:
        return "unknown command";
    case NakReason::BadPayload:
        return "bad payload";
    case NakReason::NoSuchBlock:
        return "no such block";
    case NakReason::StorageFailure:
        return "storage failure";
    case NakReason::BlockTooLarge:
        return "block too large";
    case NakReason::StorageFull:
        return "storage full";
    }
    return "unknown reason";
}

namespace {

// Builds the tail that describeFrame puts after the sequence number. A payload that does not
// decode breaks out of the switch to the shared malformed text at the end.
std::string describeRequest(uint8_t c, const std::vector<uint8_t> &p) {
    switch (static_cast<Command>(c)) {
    case Command::EnterServiceMode:
        if (auto mode = decodeServiceMode(p))
            return format(": mode %u", *mode);
        break;
    case Command::EeliteBlockInfo:
    case Command::EeliteBlockRead:
    case Command::EeliteBlockErase:
        if (auto id = decodeBlockId(p))
            return format(": block %u", *id);
        break;
    case Command::EeliteBlockWrite:
        if (auto w = decodeBlockWrite(p))
            return format(": block %u, version %u, %zu bytes: ", w->blockId, w->version,
                          w->data.size()) +
                   hexBytes(w->data);
        break;
    default:
        // The remaining commands carry no request payload, so an empty one adds nothing and any
        // bytes at all count as malformed.
        if (p.empty())
            return "";
        break;
    }
    return format(": malformed payload of %zu bytes", p.size());
}

// The counterpart of describeRequest for answers. The same command can differ by direction: a
// block read is asked for with an id and answered with version and data.
std::string describeReply(uint8_t c, const std::vector<uint8_t> &p) {
    switch (static_cast<Command>(c)) {
    case Command::GetHardwareId:
        if (auto id = decodeHardwareId(p))
            return format(": hardware id %d", *id);
        break;
    case Command::GetMobileInformation:
        // The strings from printable are temporaries that last until the whole expression ends, so
        // their c_str pointers stay valid during the call to format.
        if (auto m = decodeMobileIdentity(p))
            return format(": software version %u, language group \"%s\", product \"%s\"",
                          m->softwareVersion,
                          printable(m->languageGroup.data(), LanguageGroupSize).c_str(),
                          printable(m->productName.data(), ProductNameSize).c_str());
        break;
    case Command::GetFlashSerial:
        if (auto f = decodeFlashSerial(p))
            return format(": serial 0x%08X, second value 0x%08X", f->serial, f->second);
        break;
    case Command::GetSensorData:
        if (auto r = decodeSensorReadings(p))
            return format(": %.3f V, %.3f V, %.3f V, %.2f C, %.2f C, %.2f C", r->vBattMiddle,
                          r->vBattMax, r->vBattMin, r->battTemp, r->envTemp, r->vcxoTemp);
        break;
    case Command::EeliteBlockInfo:
        if (auto i = decodeBlockInfo(p))
            return format(": size %u, version %u", i->size, i->version);
        break;
    case Command::EeliteBlockRead:
        if (auto b = decodeBlockContent(p))
            return format(": version %u, %zu bytes: ", b->version, b->data.size()) +
                   hexBytes(b->data);
        break;
    default:
        // Replies to the other commands, block erase and write among them, are bare confirmations
        // with no payload.
        if (p.empty())
            return "";
        break;
    }
    return format(": malformed payload of %zu bytes", p.size());
}

} // namespace

std::string describeFrame(const Frame &frame) {
    // Must come before the reply bit is looked at: 0xFF has that bit set too, and clearing it
    // would leave 0x7F, which would be reported as an unknown command.
    if (frame.command == NakCode) {
        if (auto nak = decodeNak(frame.payload))
            return format("NAK seq %u to %s: %s (reason %u)", frame.seq, commandName(nak->command),
                          nakReasonText(nak->reason), nak->reason);
        return format("NAK seq %u: malformed payload of %zu bytes", frame.seq,
                      frame.payload.size());
    }
    const bool reply = (frame.command & ReplyBit) != 0;
    // Removes the reply bit to get back the request's code: 0xB1 becomes 0x31, a block read, with
    // reply true.
    const uint8_t c = static_cast<uint8_t>(frame.command & ~ReplyBit);
    // Prints the command byte as received, reply bit included, so the trace shows what was really
    // on the wire.
    if (!isKnownRequest(c))
        return format("UNKNOWN command 0x%02X seq %u, %zu payload bytes", frame.command, frame.seq,
                      frame.payload.size());
    return format("%s %s seq %u", commandName(c), reply ? "reply" : "request", frame.seq) +
           (reply ? describeReply(c, frame.payload) : describeRequest(c, frame.payload));
}

} // namespace zdkproto
