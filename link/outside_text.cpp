// UTF-8 is checked as RFC 3629 has it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
#include "link/outside_text.h"

#include <cstdint>

namespace vst {

namespace {

// Taking the byte as unsigned keeps both table indexes within 0 to 15: 0x1B becomes \x1b from
// digits[1] and digits[11].
void escapeByte(std::string &out, unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts text[at], or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    uint32_t code = 0;
    // C0 and C1 are left out because they could only begin overlong forms, so the overlong test
    // below needs no two-byte case.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to length - 1 bytes past the lead; a sequence cut
    // off by the end of text counts as malformed.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!continuation(byte(i)))
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // The lead ranges alone still let through E0 80 80 (overlong), ED A0 80 (0xD800) and F4 90 80
    // 80 (0x110000).
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

std::string escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F)
                escapeByte(out, lead);
            else
                out += static_cast<char>(lead);
            ++at;
            continue;
        }
        const std::size_t length = sequenceLength(text, at);
        // U+0080 to U+009F: C2 80 to C2 9F.
        const bool c1Control =
            length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (length == 0 || c1Control) {
            // After a malformed lead only that one byte is skipped, so valid text right behind it
            // survives: E2 41 gives \xe2 and then A. A C1 control is well-formed, so both its
            // bytes are escaped together.
            const std::size_t bad = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < bad; ++i)
                escapeByte(out, static_cast<unsigned char>(text[at + i]));
            at += bad;
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

} // namespace vst
