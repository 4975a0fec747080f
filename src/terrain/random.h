// The program's one random generator: additive feedback over 31 words, seeded by a congruence.
#pragma once

#include "platform/types.h"

namespace terrain {

struct RandomState {
    win16::DWORD table[31];
    int front;
    int rear;
};

extern RandomState Random;

RandomState SeededRandomState(win16::DWORD seed);
// The generator as RandomSeed(seed) leaves it.

void RandomSeed(win16::DWORD seed);
// Restarts the sequence from the seed, all 32 bits of it.

win16::LONG RandomNext();
// The next value, 0 to 2147483647 inclusive.

} // namespace terrain
