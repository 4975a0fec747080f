// When the saver counts as seen: the server's screen saver, the monitors' power, the window.
#include "host/x11/sight.h"

#include <gtest/gtest.h>

namespace {

using host::x11::Sight;

// The rules for being seen are checked as plain tables and values, with no X server involved.
// MonitorsDark, ScreenSaverBlanks and Covered each turn a raw protocol number into a yes or no,
// and Seen combines such answers with whether the window is shown.
TEST(Sight, OnlyAShownUncoveredWindowOnLitUnblankedMonitorsIsSeen) {
    struct Case {
        Sight sight;
        bool seen;
    };
    // The first flag must be true and the other three false. Rows three to five set one hiding
    // cause alone, so each is shown to be enough by itself.
    const Case cases[] = {
        {{true, false, false, false}, true}, {{false, false, false, false}, false},
        {{true, true, false, false}, false}, {{true, false, true, false}, false},
        {{true, false, false, true}, false}, {{true, true, true, true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::x11::Seen(c.sight), c.seen)
            << c.sight.shown << c.sight.covered << c.sight.blanked << c.sight.monitorsDark;
    }
}

TEST(Sight, PowerSavingDarkensTheMonitorsOnlyWhenOnAndAtAKnownLowLevel) {
    struct Case {
        bool powerSaving;
        int level; // 0 on, 1 standby, 2 suspend, 3 off
        bool dark;
    };
    // An unknown level such as 9 leaves the monitors lit, and level 3 means nothing while power
    // saving is off.
    const Case cases[] = {{true, 0, false}, {true, 1, true},   {true, 2, true},  {true, 3, true},
                          {true, 9, false}, {false, 3, false}, {false, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(host::x11::MonitorsDark(c.powerSaving, std::uint16_t(c.level)), c.dark)
            << c.powerSaving << " " << c.level;
    }
}

TEST(Sight, TheServersSaverBlanksWhenOnOrCyclingAndAWindowIsCoveredOnlyWholly) {
    // Screen-saver states: 0 off, 1 on, 2 cycling, 3 disabled.
    EXPECT_FALSE(host::x11::ScreenSaverBlanks(0));
    EXPECT_TRUE(host::x11::ScreenSaverBlanks(1));
    EXPECT_TRUE(host::x11::ScreenSaverBlanks(2));
    EXPECT_FALSE(host::x11::ScreenSaverBlanks(3));
    // Visibility: 0 unobscured, 1 partly obscured, 2 fully obscured.
    EXPECT_FALSE(host::x11::Covered(0));
    // A partly covered window still counts as uncovered.
    EXPECT_FALSE(host::x11::Covered(1));
    EXPECT_TRUE(host::x11::Covered(2));
}

} // namespace
