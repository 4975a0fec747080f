// When a held key types again on Wayland: after the compositor's delay, at its rate, never in a
// burst after a late look, and not once it is let go or another key is pressed.
#include "host/wayland/key_repeat.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using host::wayland::KeyRepeat;

// The times (in ms after the press at 1000) at which key 30 types again, looking every `step` ms
// until `until`.
std::vector<std::uint32_t> Repeats(KeyRepeat& r, std::uint32_t step, std::uint32_t until) {
    std::vector<std::uint32_t> at;
    for (std::uint32_t now = 1000; now <= 1000 + until; now += step) {
        std::uint32_t key = 0;
        if (r.Due(now, key)) {
            EXPECT_EQ(key, 30u);
            at.push_back(now - 1000);
        }
    }
    return at;
}

TEST(KeyRepeat, TypesAgainAfterTheDelayAtTheRate) {
    struct Case {
        const char* name;
        int rate, delay;
        std::uint32_t step, until;
        std::vector<std::uint32_t> at;
    };
    const Case cases[] = {
        {"the usual", 25, 600, 10, 730, {600, 640, 680, 720}},
        {"the compositor's own", 10, 200, 50, 500, {200, 300, 400, 500}},
        {"a late look gets one, not a burst", 25, 600, 300, 1200, {600, 900, 1200}},
        {"a rate of 0 repeats nothing", 0, 600, 10, 2000, {}},
    };
    for (const Case& c : cases) {
        KeyRepeat r;
        r.SetRate(c.rate, c.delay);
        r.Press(30, 1000);
        EXPECT_EQ(Repeats(r, c.step, c.until), c.at) << c.name;
    }
}

// The lock's saver hears no rate from the compositor: it repeats at the usual one.
TEST(KeyRepeat, WithoutARateRepeatsTwentyFiveASecondAfterSixTenthsOfOne) {
    KeyRepeat r;
    r.Press(30, 1000);
    EXPECT_EQ(Repeats(r, 10, 730), (std::vector<std::uint32_t>{600, 640, 680, 720}));
}

TEST(KeyRepeat, StopsWhenItsKeyIsLetGoOrAnotherIsPressed) {
    KeyRepeat r;
    r.Press(30, 1000);
    EXPECT_EQ(r.Until(1000), 600u);
    r.Release(31); // another key's release changes nothing
    EXPECT_EQ(r.Until(1100), 500u);
    r.Release(30);
    EXPECT_EQ(r.Until(1100), 0xFFFFFFFFu);
    std::uint32_t key = 0;
    EXPECT_FALSE(r.Due(5000, key));
    r.Press(30, 1000);
    r.Press(31, 1300);
    ASSERT_TRUE(r.Due(1900, key));
    EXPECT_EQ(key, 31u) << "the key pressed last repeats";
    r.Stop();
    EXPECT_FALSE(r.Due(3000, key));
}

} // namespace
