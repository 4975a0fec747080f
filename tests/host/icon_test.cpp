// The icon: a grey disc with smoothed edges and craters, at every size the desktop asks for.
#include "host/icon/icon.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace {

std::uint32_t Alpha(std::uint32_t p) {
    return p >> 24;
}

bool Grey(std::uint32_t p) {
    std::uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return r == g && g == b;
}

TEST(Icon, AGreyDiscWithSmoothEdgesAtEverySize) {
    for (int size : {1, 16, 22, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        std::vector<std::uint32_t> icon = host::IconPixels(size);
        ASSERT_EQ(icon.size(), std::size_t(size) * std::size_t(size));
        auto at = [&](int x, int y) { return icon[std::size_t(y) * std::size_t(size) + x]; };
        double covered = 0;
        int partial = 0;
        for (std::uint32_t p : icon) {
            EXPECT_TRUE(Grey(p)) << std::hex << p;
            EXPECT_TRUE(Alpha(p) != 0 || p == 0) << "colour under no cover";
            covered += Alpha(p) / 255.0;
            partial += Alpha(p) > 0 && Alpha(p) < 255;
        }
        if (size >= 16) {
            EXPECT_EQ(Alpha(at(size / 2, size / 2)), 255u);
            EXPECT_EQ(at(0, 0), 0u);
            EXPECT_EQ(at(size - 1, size - 1), 0u);
            // The disc fills 0.92 of the half width: pi * 0.46^2 of the square.
            EXPECT_NEAR(covered / (double(size) * size), 3.14159265 * 0.46 * 0.46, 0.02);
            EXPECT_GT(partial, size) << "the edge is not smoothed";
        }
    }
}

TEST(Icon, CratersShowAsDarkBowlsWithPaleRims) {
    constexpr int Size = 256;
    std::vector<std::uint32_t> icon = host::IconPixels(Size);
    std::set<std::uint32_t> levels;
    for (std::uint32_t p : icon) {
        if (Alpha(p) == 255) {
            levels.insert(p & 0xFF);
        }
    }
    EXPECT_GT(levels.size(), 40u) << "a flat disc, not a shaded terrain";
    // The big crater's bowl sits right of centre and below; its shadowed wall faces the light.
    auto grey = [&](double u, double v) {
        int x = int((u + 1) / 2 * Size), y = int((v + 1) / 2 * Size);
        return icon[std::size_t(y) * Size + std::size_t(x)] & 0xFF;
    };
    EXPECT_LT(grey(0.05, -0.05), grey(-0.1, -0.2)) << "no dark wall at the bowl's lit side";
    EXPECT_GT(grey(0.476, 0.376), grey(0.512, 0.412) + 30) << "no pale rim around the bowl";
}

TEST(Icon, NoPixelsBelowSizeOne) {
    EXPECT_TRUE(host::IconPixels(0).empty());
    EXPECT_TRUE(host::IconPixels(-48).empty());
}

} // namespace
