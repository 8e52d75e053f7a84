// The settings reader works on lines of at most 1023 characters (the line end
// included), with CR LF read as a line end, and never trims anything.
#include "settings/read_ini_setting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vostrel {

namespace {

constexpr std::size_t LinePieceLimit = 1023;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Reads the next piece of a line: up to and including '\n', or LinePieceLimit
// characters, whichever comes first. CR directly before LF is dropped. Like a
// C string, the piece ends at an embedded NUL.
bool readLinePiece(std::FILE *file, std::string &piece) {
    piece.clear();
    while (piece.size() < LinePieceLimit) {
        int c = std::getc(file);
        if (c == EOF)
            break;
        if (c == '\r') {
            const int next = std::getc(file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        piece += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (piece.empty())
        return false;
    const auto nul = piece.find('\0');
    if (nul != std::string::npos)
        piece.resize(nul);
    return true;
}

// Opens fileName for reading only when it is a regular file. A pipe would
// block start-up until some writer came, and a device such as /dev/zero would
// never end; both count as a file that cannot be opened.
std::FILE *openRegularFile(const char *fileName) {
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE *file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    return file;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string asciiUpper(std::string text) {
    for (char &c : text)
        c = asciiUpper(c);
    return text;
}

int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// strtol-style reading in the given base, clamped to the 32-bit signed range.
int32_t readInteger(const std::string &text, int base) {
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x" counts as a prefix only when a hexadecimal digit follows it.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && digitValue(text[i + 2], 16) >= 0)
        i += 2;
    int64_t magnitude = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            break;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            magnitude = limit + 1; // keeps the number saturated while the digits go on
    }
    if (magnitude > limit)
        magnitude = limit;
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Optional blanks, optional sign, digits with an optional fraction and exponent.
double readDecimalDouble(const std::string &text) {
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            number += '-';
        ++i;
    }
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        number += text[i];
    if (i < text.size() && text[i] == '.') {
        number += '.';
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            number += text[i];
    }
    if (digits == 0)
        return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
                exponent += text[j];
            number += exponent;
        }
    }
    double value = 0.0;
    const char *first = number.data();
    const auto result = std::from_chars(first, first + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero, as strtod does.
        const bool negative = number[0] == '-';
        const bool tooSmall = number.find("e-") != std::string::npos;
        value = tooSmall ? 0.0 : HUGE_VAL;
        if (negative)
            value = -value;
    }
    return value;
}

} // namespace

int32_t readIniInteger(const std::string &text) {
    const int32_t decimal = readInteger(text, 10);
    return decimal != 0 ? decimal : readInteger(text, 16);
}

bool findIniValue(const char *fileName, const std::string &section, const std::string &key,
                  std::string &value) {
    std::unique_ptr<std::FILE, FileCloser> file(openRegularFile(fileName));
    if (!file)
        return false;
    bool inside = false;
    std::string line;
    while (readLinePiece(file.get(), line)) {
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            // An embedded NUL at the start leaves an empty piece: nothing to match.
            continue;
        }
        if (!inside) {
            if (line[0] == '[' && line.substr(1, line.find(']', 1) - 1) == section)
                inside = true;
            continue;
        }
        if (line[0] == '[')
            return false;
        const auto equals = line.find('=');
        if (line.substr(0, equals) != key)
            continue;
        if (equals == std::string::npos)
            return false;
        value = line.substr(equals + 1);
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        return !value.empty();
    }
    return false;
}

void convertIniText(const std::string &text, void *destination, const char *typeCode) {
    if (destination == nullptr || typeCode == nullptr)
        return;
    const std::string code = asciiUpper(typeCode);
    const char kind = code.empty() ? '\0' : code[0];
    switch (kind) {
    case 'B': {
        const std::string upper = asciiUpper(text);
        const int32_t truth = (upper == "YES" || upper == "ON" || upper == "TRUE") ? 1 : 0;
        const char width = code.size() > 1 ? code[1] : '\0';
        if (width == 'I' || width == 'L')
            std::memcpy(destination, &truth, sizeof truth);
        else
            *static_cast<uint8_t *>(destination) = static_cast<uint8_t>(truth);
        return;
    }
    case 'F': {
        const double number = readDecimalDouble(text);
        std::memcpy(destination, &number, sizeof number);
        return;
    }
    case 'S': {
        std::size_t capacity = 0;
        for (std::size_t i = 1; i < code.size() && code[i] >= '0' && code[i] <= '9'; ++i) {
            capacity = capacity * 10 + static_cast<std::size_t>(code[i] - '0');
            if (capacity > static_cast<std::size_t>(INT_MAX))
                capacity = static_cast<std::size_t>(INT_MAX);
        }
        if (capacity == 0)
            return;
        // Like a C string, the text ends at an embedded NUL.
        const std::size_t length = std::min(std::strlen(text.c_str()), capacity - 1);
        auto *out = static_cast<char *>(destination);
        std::memcpy(out, text.data(), length);
        out[length] = '\0';
        return;
    }
    case 'I':
    case 'L': {
        const int32_t number = readIniInteger(text);
        std::memcpy(destination, &number, sizeof number);
        return;
    }
    default:
        *static_cast<uint8_t *>(destination) =
            static_cast<uint8_t>(static_cast<uint32_t>(readIniInteger(text)) & 0xFF);
        return;
    }
}

void ReadIniSetting(const char *fileName, const char *section, const char *key,
                    const char *defaultText, void *destination, const char *typeCode) {
    std::string value;
    if (fileName == nullptr || section == nullptr || key == nullptr ||
        !findIniValue(fileName, section, key, value))
        value = defaultText != nullptr ? defaultText : "";
    convertIniText(value, destination, typeCode);
}

} // namespace vostrel
