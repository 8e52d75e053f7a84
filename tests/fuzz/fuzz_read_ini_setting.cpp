// Fuzz entry for the settings reader. The input is four NUL-terminated pieces,
// type code, section, key and default text, followed by the settings file's
// contents. Every call must fill exactly the width its type code names, agree
// with the lookup and the conversion taken apart, find what a separate model
// of the file format finds, read numbers as the C library does, and never see
// a value that is not in the file.
#include "settings/read_ini_setting.h"
#include "tests/fuzz/fuzz_support.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

constexpr std::size_t Guard = 16;
constexpr uint8_t GuardByte = 0xA5;
constexpr std::size_t LargestCapacity = 4096;

std::string upperAscii(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::size_t textCapacity(const std::string &code) {
    std::size_t capacity = 0;
    for (std::size_t i = 1; i < code.size() && code[i] >= '0' && code[i] <= '9'; ++i) {
        capacity = capacity * 10 + static_cast<std::size_t>(code[i] - '0');
        if (capacity > LargestCapacity)
            return LargestCapacity + 1;
    }
    return capacity;
}

// Bytes the destination must hold for a type code.
std::size_t destinationWidth(const std::string &code) {
    const char kind = code.empty() ? '\0' : code[0];
    const char second = code.size() > 1 ? code[1] : '\0';
    switch (kind) {
    case 'B':
        return second == 'I' || second == 'L' ? 4 : 1;
    case 'F':
        return 8;
    case 'S':
        return textCapacity(code);
    case 'I':
    case 'L':
        return 4;
    default:
        return 1;
    }
}

int32_t clampToInt32(long value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The C library's reading: decimal first, hexadecimal when that gives 0.
int32_t expectedInteger(const std::string &text) {
    const int32_t decimal = clampToInt32(std::strtol(text.c_str(), nullptr, 10));
    return decimal != 0 ? decimal : clampToInt32(std::strtol(text.c_str(), nullptr, 16));
}

// strtod also reads hexadecimal floats, infinities and NaNs; a decimal reader
// stops where those begin.
double expectedDouble(const std::string &text) {
    const std::string decimal = text.substr(0, text.find_first_of("xXiInN"));
    return std::strtod(decimal.c_str(), nullptr);
}

bool sameDouble(double a, double b) {
    return !std::isnan(a) && !std::isnan(b) && a == b;
}

void checkConversion(const std::string &text, const std::string &code,
                     const std::vector<uint8_t> &out, std::size_t width) {
    for (std::size_t i = width; i < width + Guard; ++i)
        FUZZ_CHECK(out[i] == GuardByte);
    const char kind = code.empty() ? '\0' : code[0];
    if (kind == 'B') {
        const std::string upper = upperAscii(text);
        const int32_t truth = upper == "YES" || upper == "ON" || upper == "TRUE";
        if (width == 4) {
            int32_t stored;
            std::memcpy(&stored, out.data(), 4);
            FUZZ_CHECK(stored == truth);
        } else {
            FUZZ_CHECK(out[0] == truth);
        }
    } else if (kind == 'F') {
        double stored;
        std::memcpy(&stored, out.data(), 8);
        FUZZ_CHECK(sameDouble(stored, expectedDouble(text)));
    } else if (kind == 'S') {
        if (width == 0)
            return;
        const auto *stored = reinterpret_cast<const char *>(out.data());
        const std::size_t length = strnlen(stored, width);
        FUZZ_CHECK(length < width);
        const std::size_t wanted = std::min(std::strlen(text.c_str()), width - 1);
        FUZZ_CHECK(std::string(stored, length) == text.substr(0, wanted));
    } else if (width == 4) {
        int32_t stored;
        std::memcpy(&stored, out.data(), 4);
        FUZZ_CHECK(stored == expectedInteger(text));
    } else {
        FUZZ_CHECK(out[0] == (static_cast<uint32_t>(expectedInteger(text)) & 0xFFu));
    }
}

// The lookup as the settings format describes it, written apart from the
// reader: CR LF is a line end, lines come in pieces of at most 1023
// characters with the line end, a piece ends at a NUL like a C string, and
// nothing is trimmed.
bool modelLookup(std::string content, const std::string &section, const std::string &key,
                 std::string &value) {
    for (std::size_t at = content.find("\r\n"); at != std::string::npos;
         at = content.find("\r\n", at + 1))
        content.erase(at, 1);
    bool inside = false;
    std::size_t at = 0;
    while (at < content.size()) {
        const std::size_t newline = content.find('\n', at);
        const std::size_t lineEnd = newline == std::string::npos ? content.size() : newline + 1;
        const std::size_t pieceEnd = std::min(lineEnd, at + 1023);
        std::string piece = content.substr(at, pieceEnd - at);
        at = pieceEnd;
        piece = piece.substr(0, piece.find('\0'));
        if (piece.empty() || piece[0] == ';' || piece[0] == '#')
            continue;
        if (piece[0] == '[') {
            if (inside)
                return false;
            const std::size_t close = piece.find(']', 1);
            inside = piece.substr(1, close == std::string::npos ? std::string::npos : close - 1) ==
                     section;
            continue;
        }
        if (!inside)
            continue;
        const std::size_t equals = piece.find('=');
        if (piece.substr(0, equals) != key)
            continue;
        if (equals == std::string::npos)
            return false;
        value = piece.substr(equals + 1);
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        return !value.empty();
    }
    return false;
}

std::vector<uint8_t> guarded(std::size_t width) {
    return std::vector<uint8_t>(width + Guard, GuardByte);
}

} // namespace

int fuzzReadIniSetting(const uint8_t *data, std::size_t size) {
    const vstfuzz::SplitInput input = vstfuzz::splitInput(data, size, 4);
    const std::string &rawCode = input.pieces[0];
    const std::string &section = input.pieces[1];
    const std::string &key = input.pieces[2];
    const std::string &fallback = input.pieces[3];
    const std::string code = upperAscii(rawCode);
    const std::size_t width = destinationWidth(code);
    if (width > LargestCapacity)
        return 0;

    const std::string path = vstfuzz::scratchFolder() + "/settings.ini";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(input.rest.data(), static_cast<std::streamsize>(input.rest.size()));
        FUZZ_CHECK(file.good());
    }

    std::string value;
    const bool found = vostrel::findIniValue(path.c_str(), section, key, value);
    std::string modelValue;
    FUZZ_CHECK(modelLookup(input.rest, section, key, modelValue) == found);
    if (found)
        FUZZ_CHECK(modelValue == value);
    if (found) {
        FUZZ_CHECK(!value.empty());
        FUZZ_CHECK(value.size() < 1023);
        FUZZ_CHECK(value.find('\n') == std::string::npos);
        FUZZ_CHECK(value.find('\0') == std::string::npos);
        // A key ends at its "=", a section name at its "]".
        FUZZ_CHECK(key.find('=') == std::string::npos);
        FUZZ_CHECK(section.find(']') == std::string::npos);
        // The key, its "=" and the value stand together in the file.
        FUZZ_CHECK(input.rest.find(key + "=" + value) != std::string::npos);
    }
    const std::string &chosen = found ? value : fallback;

    std::vector<uint8_t> fromFile = guarded(width);
    vostrel::ReadIniSetting(path.c_str(), section.c_str(), key.c_str(), fallback.c_str(),
                            fromFile.data(), rawCode.c_str());
    std::vector<uint8_t> converted = guarded(width);
    vostrel::convertIniText(chosen, converted.data(), rawCode.c_str());
    FUZZ_CHECK(fromFile == converted);
    checkConversion(chosen, code, fromFile, width);

    // Each call stands alone: the same call again stores the same bytes.
    std::vector<uint8_t> again = guarded(width);
    vostrel::ReadIniSetting(path.c_str(), section.c_str(), key.c_str(), fallback.c_str(),
                            again.data(), rawCode.c_str());
    FUZZ_CHECK(again == fromFile);

    // Without the file, the default text decides.
    const std::string missing = vstfuzz::scratchFolder() + "/no-such-settings.ini";
    std::vector<uint8_t> fromDefault = guarded(width);
    vostrel::ReadIniSetting(missing.c_str(), section.c_str(), key.c_str(), fallback.c_str(),
                            fromDefault.data(), rawCode.c_str());
    checkConversion(fallback, code, fromDefault, width);
    return 0;
}

VST_FUZZ_ENTRY(fuzzReadIniSetting)
