// Conversion between Windows-1252 and UTF-8.
#include "platform/kernel/charset.h"

#include <array>
#include <cstdint>

namespace win16 {
namespace {

// Code points of bytes 0x80 to 0x9F; 0 marks the bytes Windows-1252 leaves unassigned.
constexpr std::array<char32_t, 32> High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t CodePoint(unsigned char b) {
    if (b >= 0x80 && b < 0xA0) {
        // Byte 0x80 becomes U+20AC, while 0x81 has a 0 in the table and becomes U+FFFD.
        return High[b - 0x80] ? High[b - 0x80] : 0xFFFD;
    }
    return b;
}

void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC is split into 4, 6 and 6 bits, giving E2 82 AC.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::optional<char32_t> Decode(std::string_view s, std::size_t& i) {
    unsigned char b = s[i++];
    if (b < 0x80) {
        return b;
    }
    // The count of continuation bytes comes from the lead byte; -1 marks a stray continuation
    // byte, 0x80 to 0xBF. A sequence cut off by the end of the text fails before anything past it
    // is read, with i just after the lead.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra > s.size()) {
        return std::nullopt;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes, so 0xE2 leaves 2.
    char32_t c = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        unsigned char t = s[i++];
        if ((t & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (t & 0x3F);
    }
    return c;
}

// The Windows-1252 byte of a character, if it has one.
std::optional<char> AnsiOf(char32_t c) {
    // These code points equal their byte. U+0080 to U+009F do not pass here and are not in the
    // table either, so they have no byte.
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
        return char(c);
    }
    for (std::size_t k = 0; k < High.size(); ++k) {
        if (High[k] != 0 && High[k] == c) {
            return char(0x80 + k);
        }
    }
    return std::nullopt;
}

} // namespace

std::string Utf8FromAnsi(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char ch : ansi) {
        Append(out, CodePoint(static_cast<unsigned char>(ch)));
    }
    return out;
}

std::optional<std::string> AnsiFromUtf8(std::string_view utf8) {
    std::string out;
    // The loop has no step of its own: Decode moves i on by at least one byte, even when it fails.
    for (std::size_t i = 0; i < utf8.size();) {
        std::optional<char32_t> c = Decode(utf8, i);
        std::optional<char> b = c ? AnsiOf(*c) : std::nullopt;
        if (!b) {
            return std::nullopt;
        }
        out += *b;
    }
    return out;
}

std::string AnsiFromUtf8Lossy(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::optional<char32_t> c = Decode(utf8, i);
        // Both a failed decode and a character without a byte end as one '?', so the conversion
        // goes on where AnsiFromUtf8 would give up.
        out += c ? AnsiOf(*c).value_or('?') : '?';
    }
    return out;
}

int Utf8SequenceLength(unsigned char lead) {
    // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only start overlong forms, and
    // leads from 0xF5 would pass U+10FFFF.
    return lead < 0x80   ? 1
           : lead < 0xC2 ? 0
           : lead < 0xE0 ? 2
           : lead < 0xF0 ? 3
           : lead < 0xF5 ? 4
                         : 0;
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t start = i;
        int length = Utf8SequenceLength(static_cast<unsigned char>(bytes[i]));
        std::optional<char32_t> c = length ? Decode(bytes, i) : std::nullopt;
        // Compares the length used with the shortest one for the value: E0 82 A9 decodes to
        // U+00A9, which needs two bytes and not three, so it is refused.
        bool shortest = c && (*c < 0x80 ? 1 : *c < 0x800 ? 2 : *c < 0x10000 ? 3 : 4) == length;
        // A failed decode leaves shortest false, so the later tests read *c only when it holds a
        // value.
        if (!shortest || i - start != std::size_t(length) || (*c >= 0xD800 && *c < 0xE000) ||
            *c > 0x10FFFF) {
            return false;
        }
    }
    return true;
}

} // namespace win16
