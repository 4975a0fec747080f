// The stored form of the password: upper-cased and scrambled byte by byte, never unscrambled.
#pragma once

#include "platform/types.h"

namespace password {

constexpr win16::BYTE ScrambleStart = 'D';

bool InScrambleSet(win16::BYTE b);
// Whether the scrambler may write this byte.

int MixByte(win16::BYTE& b, win16::WORD v);
// b XOR the low byte of v, kept only when the result may be written; 1 when b changed.

void ScrambleText(char* s);
// Two passes over the text, forward then backward, each byte mixed with its neighbour.

void ScramblePassword(char* s);
// The stored form of a typed password: ScrambleText of the upper-cased text.

bool PasswordMatches(const char* typed, const char* stored, const char* check = "");
// Scrambles a copy of the typed text and compares it with the stored form byte for byte (the
// upper-casing before scrambling is what makes the typed letter case free), and holds it to
// the stored password's check where there is one.

} // namespace password
