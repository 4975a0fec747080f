// The scrambler: only bytes of the acceptable set are ever written, so length is kept.
#include "password/scramble.h"

#include "password/password_check.h"
#include "platform/kernel/strings.h"

#include <cstring>
#include <string.h>

namespace password {

using namespace win16;

// Turns a password into its stored form and judges typed text by scrambling it the same way, so
// nothing is ever unscrambled. ScramblePassword upper-cases, then ScrambleText sends each byte
// through MixByte, which keeps a result only if this set holds it.
bool InScrambleSet(BYTE b) {
    if (b >= 0x21 && b <= 0x7E) {
        return b != '=' && b != '[' && b != ']';
    }
    return b == 0x91 || b == 0x92 || b >= 0xA0;
}

int MixByte(BYTE& b, WORD v) {
    BYTE t = BYTE(b ^ BYTE(v & 0xFF));
    // 'A' (0x41) mixed with 3 becomes 'B'; 'Y' (0x59) with 2 would become '[', so it stays 'Y'.
    if (!InScrambleSet(t)) {
        return 0;
    }
    b = t;
    return 1;
}

void ScrambleText(char* s) {
    int n = lstrlen(s);
    int passes = n >= 2 ? 2 : n;
    auto* bytes = reinterpret_cast<BYTE*>(s);
    for (int pass = 0; pass < passes; ++pass) {
        bool forward = pass == 0;
        int first = forward ? 0 : n - 1;
        for (int k = 0; k < n; ++k) {
            int j = forward ? k : n - 1 - k;
            BYTE c = bytes[j];
            if (j == first) {
                MixByte(c, WORD(n));
                MixByte(c, ScrambleStart);
            } else {
                // The neighbour was already mixed in this pass, so the order of the loop shapes
                // the result and must not change.
                BYTE m = forward ? bytes[j - 1] : bytes[j + 1];
                MixByte(c, WORD(n));
                MixByte(c, WORD(j));
                MixByte(c, m);
            }
            bytes[j] = c;
        }
    }
}

void ScramblePassword(char* s) {
    AnsiUpper(s);
    ScrambleText(s);
}

bool PasswordMatches(const char* typed, const char* stored, const char* check) {
    char buffer[21] = {};
    std::strncpy(buffer, typed, 20);
    ScramblePassword(buffer);
    bool equal = std::strcmp(buffer, stored ? stored : "") == 0;
    explicit_bzero(buffer, sizeof buffer); // no copy of the typed text outlives the check
    // The stored form must match first; the check can only refuse, not admit.
    return equal && PassesPasswordCheck(typed, stored, check);
}

} // namespace password
