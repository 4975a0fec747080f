// When savers are started again: five crashes in a minute stop it, failures to start never do.
#include "guard/restarts.h"

#include <gtest/gtest.h>

namespace {

// Restarts is driven with made-up 32-bit millisecond times passed in as arguments, so minutes pass
// without sleeping. The tests report crashes, failed starts, hellos and spared savers, then ask
// Due whether a new start may happen and Stopped whether crashes have ended it.
TEST(Restarts, FiveCrashesWithinAMinuteStopItAcrossTheClocksWrap) {
    // The last start puts the fourth crash at 0xFFFFFFFF and the fifth at 19999, so the minute
    // spans the wrap.
    for (std::uint32_t start : {0u, 0xFFFF0000u, 0xFFFFFFFFu - 30000u}) {
        guard::Restarts r;
        EXPECT_TRUE(r.Due(start));
        for (int i = 0; i < 4; ++i) {
            r.Crashed(start + std::uint32_t(i) * 10000u);
            EXPECT_FALSE(r.Stopped());
            EXPECT_FALSE(r.Due(start + std::uint32_t(i) * 10000u + 199));
            EXPECT_TRUE(r.Due(start + std::uint32_t(i) * 10000u + 200));
        }
        r.Crashed(start + 50000u);
        EXPECT_TRUE(r.Stopped()) << start;
        EXPECT_FALSE(r.Due(start + 100000u));
    }
}

TEST(Restarts, CrashesOlderThanAMinuteAreForgotten) {
    guard::Restarts r;
    for (int i = 0; i < 20; ++i) {
        // The fifth crash comes 4 * 15001 = 60004 ms after the first, which has just left the
        // minute.
        r.Crashed(std::uint32_t(i) * 15001u); // four at most within any minute
        EXPECT_FALSE(r.Stopped()) << i;
    }
}

TEST(Restarts, FailuresToStartSlowDownButNeverStop) {
    guard::Restarts r;
    const std::uint32_t delays[] = {200, 1000, 5000, 5000, 5000};
    std::uint32_t now = 0;
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t delay : delays) {
            r.FailedToStart(now);
            EXPECT_FALSE(r.Due(now + delay - 1));
            EXPECT_TRUE(r.Due(now + delay));
            now += delay;
        }
        // A hundred more failures at the longest delay still do not count as crashes.
        for (int i = 0; i < 100; ++i) {
            r.FailedToStart(now);
            now += 5000;
        }
        EXPECT_FALSE(r.Stopped());
        r.SaidHello(); // one that began starts the slow count over
    }
}

TEST(Restarts, ASaverWhoseConnectionWasKilledIsNoCrash) {
    guard::Restarts r;
    for (int i = 0; i < 10; ++i) {
        r.Spared(std::uint32_t(i) * 300u);
    }
    EXPECT_FALSE(r.Stopped());
    // The last loss was at 2700, so ten in a row have not lengthened the wait past 500 ms.
    EXPECT_TRUE(r.Due(10u * 300u + 200u));
}

} // namespace
