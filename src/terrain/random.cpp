// The generator starts out as seed 1 leaves it, so a run without a seed is still reproducible.
#include "terrain/random.h"

namespace terrain {

RandomState SeededRandomState(win16::DWORD seed) {
    RandomState s{};
    s.table[0] = seed;
    for (int i = 1; i < 31; ++i) {
        s.table[i] = 1103515245u * s.table[i - 1] + 12345u;
    }
    s.front = 3;
    s.rear = 0;
    for (int i = 0; i < 10 * 31; ++i) {
        RandomStep(s);
    }
    return s;
}

RandomState Random = SeededRandomState(1);

void RandomSeed(win16::DWORD seed) {
    Random = SeededRandomState(seed);
}

} // namespace terrain
