// The generator starts out as seed 1 leaves it, so a run without a seed is still reproducible.
#include "terrain/random.h"

namespace terrain {
namespace {

win16::LONG Step(RandomState& s) {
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

} // namespace

RandomState SeededRandomState(win16::DWORD seed) {
    RandomState s{};
    s.table[0] = seed;
    for (int i = 1; i < 31; ++i) {
        s.table[i] = 1103515245u * s.table[i - 1] + 12345u;
    }
    s.front = 3;
    s.rear = 0;
    for (int i = 0; i < 10 * 31; ++i) {
        Step(s);
    }
    return s;
}

RandomState Random = SeededRandomState(1);

void RandomSeed(win16::DWORD seed) {
    Random = SeededRandomState(seed);
}

win16::LONG RandomNext() {
    return Step(Random);
}

} // namespace terrain
