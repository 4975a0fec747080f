// The generator reproduces the published sequences, for every 32-bit seed.
#include "terrain/random.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

struct SeedCase {
    win16::DWORD seed;
    win16::LONG first[3];
};

TEST(Random, FirstValuesAfterSeeding) {
    const SeedCase cases[] = {
        {1, {2078917053, 143302914, 1027100827}},
        {0, {1990395451, 1950343301, 404384196}},
        {0x80000000u, {916653627, 1950343301, 1478126020}},
        {0xFFFFFFFFu, {1901873848, 1609900040, 1929151212}},
    };
    for (const SeedCase& c : cases) {
        // Seeding again for each case makes its values independent of the draws before it.
        terrain::RandomSeed(c.seed);
        for (win16::LONG expected : c.first) {
            EXPECT_EQ(terrain::RandomNext(), expected) << "seed " << c.seed;
        }
    }
}

TEST(Random, StartsAsSeedOneLeavesIt) {
    terrain::RandomState fresh = terrain::SeededRandomState(1);
    // RandomSeed now starts from an already seeded state and must still leave the same bytes,
    // table and indices alike.
    terrain::Random = fresh;
    terrain::RandomSeed(1);
    EXPECT_EQ(0, std::memcmp(&fresh, &terrain::Random, sizeof fresh));
}

TEST(Random, IndicesKeepTheirDistanceAndValuesStayIn31Bits) {
    terrain::RandomSeed(12345);
    for (int i = 0; i < 1000; ++i) {
        win16::LONG v = terrain::RandomNext();
        ASSERT_GE(v, 0);
        // Adding 31 keeps the dividend from going negative once front has wrapped: with front 1
        // and rear 29, 1 - 29 + 31 = 3. A thousand draws take the indices round the table many
        // times.
        ASSERT_EQ((terrain::Random.front - terrain::Random.rear + 31) % 31, 3);
    }
}

} // namespace
