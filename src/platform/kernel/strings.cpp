// The character set is Windows-1252 throughout the platform.
#include "platform/kernel/strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace win16 {

// Measures, upper-cases, compares and formats zero-terminated strings byte by byte. One conversion
// of a single character serves both the in-place upper-casing and the comparison, so the two agree
// on which letters match. The formatter takes its numbers as 16 bits wide unless an l asks for a
// long.
INT lstrlen(const char* text) {
    return text ? INT(std::strlen(text)) : 0;
}

char AnsiUpperChar(char c) {
    auto b = static_cast<unsigned char>(c);
    // Capitals lie 0x20 below their small letters in both ranges: 0xE9 becomes 0xC9. 0xF7 is the
    // division sign, without case; 0xFF has its capital elsewhere, in the switch.
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) {
        return char(b - 0x20);
    }
    switch (b) {
    case 0x9A:
        return char(0x8A); // s caron
    case 0x9C:
        return char(0x8C); // oe
    case 0x9E:
        return char(0x8E); // z caron
    case 0xFF:
        return char(0x9F); // y diaeresis
    default:
        return c;
    }
}

char* AnsiUpper(char* text) {
    for (char* p = text; p && *p; ++p) {
        *p = AnsiUpperChar(*p);
    }
    return text;
}

INT lstrcmpi(const char* a, const char* b) {
    a = a ? a : "";
    b = b ? b : "";
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(AnsiUpperChar(*a));
        int cb = static_cast<unsigned char>(AnsiUpperChar(*b));
        // Equal strings stop at their common zero. If one ends sooner, its zero already differs
        // from the other's byte.
        if (ca != cb || ca == 0) {
            return INT(ca < cb ? -1 : ca > cb ? 1 : 0);
        }
    }
}

INT wsprintf(char* buffer, const char* format, ...) {
    constexpr std::size_t Limit = 1024;
    std::string out;
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p && out.size() < Limit; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        std::string request = "%";
        ++p;
        while (*p == '-' || *p == '0' || (*p >= '1' && *p <= '9')) {
            request += *p++;
        }
        bool isLong = false;
        if (*p == 'l') {
            isLong = true;
            ++p;
        }
        char piece[64] = {};
        switch (*p) {
        case 'u':
        case 'x':
        case 'X': {
            unsigned long v =
                isLong ? va_arg(args, unsigned long) : (va_arg(args, unsigned) & 0xFFFF);
            std::snprintf(piece, sizeof piece, (request + "l" + *p).c_str(), v);
            break;
        }
        case 'd':
        case 'i': {
            // Cut to 16 bits with its sign: 65535 prints as -1 here, but as 65535 under %u.
            long v = isLong ? va_arg(args, long) : long(std::int16_t(va_arg(args, int)));
            std::snprintf(piece, sizeof piece, (request + "ld").c_str(), v);
            break;
        }
        case 'c':
            piece[0] = char(va_arg(args, int));
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            // Appended directly, as a string may be longer than piece; a field width has no effect
            // on it.
            out += s ? s : "";
            continue;
        }
        case '%':
            piece[0] = '%';
            break;
        default:
            if (!*p) {
                // The format ended inside a request: one step back lets the loop's ++p land on the
                // zero, not beyond it.
                --p;
            }
            continue;
        }
        out += piece;
    }
    va_end(args);
    if (out.size() > Limit) {
        // The loop checks the size before each piece, so the last one can overshoot.
        out.resize(Limit);
    }
    // The buffer must hold the zero as well, up to 1025 bytes.
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return INT(out.size());
}

} // namespace win16
