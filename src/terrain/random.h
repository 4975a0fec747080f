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

inline win16::LONG RandomStep(RandomState& s) {
    s.table[s.front] += s.table[s.rear];
    win16::LONG result = win16::LONG((s.table[s.front] >> 1) & 0x7FFFFFFF);
    if (++s.front == 31) {
        s.front = 0;
        ++s.rear;
    } else if (++s.rear == 31) {
        s.rear = 0;
    }
    return result;
}
// One step of the generator: bits 1 ... 31 of the sum it leaves at the front.

inline win16::LONG RandomNext() {
    return RandomStep(Random);
}
// The next value, 0 to 2147483647 inclusive; in line, as it runs three times an impact.

} // namespace terrain
