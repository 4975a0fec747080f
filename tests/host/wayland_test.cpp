// The outputs' layout as one terrain, the damage a frame sends, and when a surface is drawn.
#include "host/wayland/damage.h"
#include "host/wayland/layout.h"
#include "host/wayland/pacing.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host::wayland::Damage;
using host::wayland::LayOut;
using host::wayland::LogicalRect;
using host::wayland::OutputFacts;
using host::wayland::Pacing;
using win16::HostRect;

std::string Text(const HostRect& r) {
    std::ostringstream s;
    s << r.x << "," << r.y << " " << r.w << "x" << r.h;
    return s.str();
}

std::string Text(const std::vector<HostRect>& rects) {
    std::string s;
    for (const HostRect& r : rects) {
        s += (s.empty() ? "" : " | ") + Text(r);
    }
    return s;
}

TEST(WaylandLayout, AnOutputsLogicalPlaceIsXdgOutputsElseItsModeOverItsScale) {
    struct Case {
        OutputFacts facts;
        const char* rect;
    };
    OutputFacts plain{1920, 0, 1920, 1080, 1, false, false, 0, 0, 0, 0};
    OutputFacts scaled{0, 0, 3840, 2160, 2, false, false, 0, 0, 0, 0};
    OutputFacts turned{-1080, 0, 1920, 1080, 1, true, false, 0, 0, 0, 0};
    // A fractional scale of 1.5 shows as 2 on wl_output; xdg-output says the real size.
    OutputFacts fractional{0, 0, 3840, 2160, 2, false, true, 0, 0, 2560, 1440};
    OutputFacts unsized{0, 0, 0, 0, 0, false, false, 0, 0, 0, 0};
    const Case cases[] = {{plain, "1920,0 1920x1080"},
                          {scaled, "0,0 1920x1080"},
                          {turned, "-1080,0 1080x1920"},
                          {fractional, "0,0 2560x1440"},
                          {unsized, "0,0 0x0"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Text(LogicalRect(c.facts)), c.rect);
    }
}

TEST(WaylandLayout, TheTerrainIsTheBoxAroundTheOutputsEachItsOwnPart) {
    struct Case {
        std::vector<HostRect> outputs;
        const char* terrain; // width x height, then each part, then the primary
    };
    const Case cases[] = {
        {{{0, 0, 1920, 1080}}, "1920x1080: 0,0 1920x1080 @0"},
        // Side by side, of different heights: the shorter leaves a strip no output shows.
        {{{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}},
         "3200x1080: 0,0 1280x1024 | 1280,0 1920x1080 @0"},
        // Left of the origin: the terrain starts at the leftmost output; the primary is the
        // output at the layout's origin, not the first.
        {{{-1280, 200, 1280, 720}, {0, 0, 1920, 1080}},
         "3200x1080: 0,200 1280x720 | 1280,0 1920x1080 @1"},
        // Stacked, and an output not yet described, which takes no part.
        {{{0, 0, 800, 600}, {0, 0, 0, 0}, {0, 600, 800, 600}},
         "800x1200: 0,0 800x600 | 0,0 0x0 | 0,600 800x600 @0"},
        // Mirrored outputs share their part.
        {{{0, 0, 1024, 768}, {0, 0, 1024, 768}}, "1024x768: 0,0 1024x768 | 0,0 1024x768 @0"},
        {{}, "0x0:  @-1"},
    };
    for (const Case& c : cases) {
        host::wayland::Layout l = LayOut(c.outputs);
        EXPECT_EQ(std::to_string(l.width) + "x" + std::to_string(l.height) + ": " + Text(l.parts) +
                      " @" + std::to_string(l.primary),
                  c.terrain);
    }
}

TEST(WaylandDamage, RectanglesAreClippedAndThoseThatTouchJoined) {
    struct Case {
        std::vector<HostRect> added;
        const char* damage;
    };
    const Case cases[] = {
        {{{10, 10, 5, 5}}, "10,10 5x5"},
        {{{-5, -5, 10, 10}}, "0,0 5x5"},
        {{{95, 95, 10, 10}}, "95,95 5x5"},
        {{{100, 0, 5, 5}, {0, 0, 0, 5}}, ""},
        {{{0, 0, 10, 10}, {20, 20, 10, 10}}, "0,0 10x10 | 20,20 10x10"},
        // Overlapping and side by side both join; a third joins the box the first two made.
        {{{0, 0, 10, 10}, {5, 5, 10, 10}}, "0,0 15x15"},
        {{{0, 0, 10, 10}, {10, 0, 10, 10}}, "0,0 20x10"},
        {{{0, 0, 10, 10}, {30, 0, 10, 10}, {10, 0, 20, 5}}, "0,0 40x10"},
        {{{0, 0, 100, 100}, {3, 4, 5, 6}}, "0,0 100x100"},
    };
    for (const Case& c : cases) {
        Damage d;
        for (const HostRect& r : c.added) {
            d.Add(r, 100, 100);
        }
        EXPECT_EQ(Text(d.Rects()), c.damage);
    }
}

// However many small changes a frame has, it sends at most Most rectangles, and every changed
// pixel is inside one of them.
TEST(WaylandDamage, ManyChangesBecomeAFewRectanglesThatCoverThemAll) {
    Damage d;
    std::vector<HostRect> added;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        HostRect r{int(seed >> 8) % 1900, int(seed >> 16) % 1060, 1 + int(seed % 7),
                   1 + int((seed >> 4) % 7)};
        added.push_back(r);
        d.Add(r, 1920, 1080);
    }
    ASSERT_LE(d.Rects().size(), Damage::Most);
    std::int64_t area = 0;
    for (const HostRect& r : d.Rects()) {
        area += std::int64_t(r.w) * r.h;
    }
    EXPECT_LT(area, std::int64_t(1920) * 1080);
    for (const HostRect& a : added) {
        bool inside = false;
        for (const HostRect& r : d.Rects()) {
            inside = inside ||
                     (a.x >= r.x && a.y >= r.y && a.x + a.w <= r.x + r.w && a.y + a.h <= r.y + r.h);
        }
        EXPECT_TRUE(inside) << Text(a);
    }
}

// Each case is a line of steps at times in milliseconds: c configured, x changed, a the
// compositor asked for a frame, then at each ? whether a frame is drawn then (D drawn, - not)
// and whether the surface counts as shown (S shown, u unseen).
TEST(WaylandPacing, DrawsOnlyWhenAskedAndChangedAndGoesUnseenWhenTheCompositorStopsAsking) {
    struct Case {
        const char* steps;
        const char* expected;
    };
    const Case cases[] = {
        // Nothing before the compositor gives the surface its size.
        {"x@0 ?@0", "-u"},
        {"c@0 ?@0", "-S"},
        {"c@0 x@0 ?@0", "DS"},
        // After a frame, the next waits for the compositor's call, however much changes.
        {"c@0 x@0 ?@0 x@10 ?@20 a@30 ?@30", "DS-SDS"},
        // Asked with nothing changed: drawn as soon as something changes.
        {"c@0 x@0 ?@0 a@16 ?@20 x@40 ?@40", "DS-SDS"},
        // A compositor that stops asking (the output off, the window hidden) shows nothing
        // after SilentMs, and shows it again on its next call.
        {"c@0 x@0 ?@0 x@100 ?@500 ?@501 a@9000 ?@9000", "DS-S-uDS"},
        // The clock wraps.
        {"c@4294967000 x@4294967000 ?@4294967000 ?@200", "DS-S"},
    };
    for (const Case& c : cases) {
        Pacing p;
        std::string got;
        std::istringstream steps(c.steps);
        for (std::string step; steps >> step;) {
            const std::uint32_t at = std::uint32_t(std::stoul(step.substr(2)));
            switch (step[0]) {
            case 'c':
                p.Configured();
                break;
            case 'x':
                p.Changed();
                break;
            case 'a':
                p.FrameAsked();
                break;
            default:
                if (p.Due()) {
                    got += 'D';
                    p.Drawn(at);
                } else {
                    got += '-';
                }
                got += p.Shown(at) ? 'S' : 'u';
            }
        }
        EXPECT_EQ(got, c.expected) << c.steps;
    }
}

} // namespace
