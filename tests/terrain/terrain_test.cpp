// The terrain's lifecycle: creation and its failures, the tick, resets, placement, destruction.
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/kernel/global_memory.h"
#include "platform/user/window.h"
#include "support/fixtures.h"
#include "terrain/crater.h"
#include "terrain/terrain.h"

#include <cstring>
#include <vector>

namespace {

using terrain::Terrain;
using namespace win16;

// Leaves creating the terrain to each test, because several of them first change the conditions it
// is created under. The clock starts at 5000, and that value turns up again as the reset time and
// as the generator's seed.
class Lifecycle : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        Start({40, 30, 5000, false, true});
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Plain";
        RegisterClass(&wc);
        window =
            CreateWindowEx(0, "Plain", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, 0, 0, 0, nullptr);
    }
    // Borrows a DC for the one tick and passes on its result: 1 for a tick that ran, even if
    // nothing landed, and 0 once the terrain has been destroyed.
    int Tick(INT count) {
        HDC dc = GetDC(window);
        int r = terrain::TerrainTick(window, dc, count);
        ReleaseDC(window, dc);
        return r;
    }
    HWND window = 0;
};

TEST_F(Lifecycle, CreateMakesAFlatFieldWithItsSentinel) {
    ASSERT_EQ(terrain::TerrainCreate(), 1);
    EXPECT_EQ(Terrain.FieldWidth, 40);
    EXPECT_EQ(Terrain.FieldHeight, 30);
    // Each of the 30 rows holds 40 cells and a sentinel, two bytes each, which makes 2460 bytes.
    EXPECT_EQ(GlobalSize(Terrain.HeightField), 41u * 30 * 2);
    EXPECT_EQ(GlobalSize(Terrain.FrameImage), 40000u);
    EXPECT_EQ(Terrain.LastResetTime, 5000u);
    auto* cells = static_cast<WORD*>(GlobalLock(Terrain.HeightField));
    EXPECT_TRUE(std::all_of(cells, cells + 41 * 30, [](WORD c) { return c == 32767; }));
    GlobalUnlock(Terrain.HeightField);
    EXPECT_NE(Terrain.GreyPalette, 0);
}

TEST_F(Lifecycle, CreateSeedsTheGeneratorWithTheClock) {
    ASSERT_EQ(terrain::TerrainCreate(), 1);
    terrain::RandomState expected = terrain::SeededRandomState(5000);
    EXPECT_EQ(0, std::memcmp(&expected, &terrain::Random, sizeof expected));
}

TEST_F(Lifecycle, CreateFailingAtEachStepReleasesWhatItHad) {
    struct Case {
        const char* where;
        int allocs, locks;
    };
    // The limits let a given number of calls through before the first failure: 0 allocations
    // refuses the height field, 1 grants it and refuses the frame image, and 0 locks grants both
    // blocks but not the pin.
    const Case cases[] = {{"height field", 0, -1}, {"frame image", 1, -1}, {"pin", -1, 0}};
    for (const Case& c : cases) {
        Terrain = {};
        global_heap::FailAfter(c.allocs, c.locks);
        EXPECT_EQ(terrain::TerrainCreate(), 0) << c.where;
        EXPECT_EQ(Terrain.HeightField, 0) << c.where;
        EXPECT_EQ(Terrain.FrameImage, 0) << c.where;
        EXPECT_EQ(global_heap::LiveBlocks(), 0) << c.where;
        // Counted after the failed creation, because the palette outlives it and is left for
        // TerrainDestroy to delete. The second call must find nothing more to release.
        int objects = gdi::LiveObjects();
        terrain::TerrainDestroy();
        terrain::TerrainDestroy();
        EXPECT_EQ(gdi::LiveObjects(), objects - 1) << c.where << ": the palette goes, once";
        // Lifts the limits so that they do not carry over into the next case.
        global_heap::FailAfter(-1, -1);
    }
}

TEST_F(Lifecycle, EmptyScreenIsRefused) {
    // Replaces the 40 x 30 screen from SetUp with one that has no columns.
    Start({0, 10, 0, false, true});
    EXPECT_EQ(terrain::TerrainCreate(), 0);
    EXPECT_EQ(global_heap::LiveBlocks(), 0);
    terrain::TerrainDestroy();
    EXPECT_EQ(gdi::LiveObjects(), 0);
}

TEST_F(Lifecycle, DestroyReleasesEverythingOnceAndTicksThenFail) {
    ASSERT_EQ(terrain::TerrainCreate(), 1);
    // A tick that lands impacts comes first, so that destruction also has to cope with whatever
    // the tick left allocated.
    ASSERT_EQ(Tick(100), 1);
    int objects = gdi::LiveObjects();
    terrain::TerrainDestroy();
    EXPECT_EQ(global_heap::LiveBlocks(), 0);
    // Exactly one object goes, the palette.
    EXPECT_EQ(gdi::LiveObjects(), objects - 1);
    terrain::TerrainDestroy();
    EXPECT_EQ(gdi::LiveObjects(), objects - 1);
    EXPECT_EQ(Tick(100), 0);
}

TEST_F(Lifecycle, TickWithNoImpactsStillBuildsTheShadeTableAndRestoresThePalette) {
    ASSERT_EQ(terrain::TerrainCreate(), 1);
    screen::Reset();
    EXPECT_EQ(Tick(0), 1);
    EXPECT_TRUE(Terrain.ShadeTableReady);
    // The grey clear waits for the first impact, so a tick without one leaves the screen
    // untouched.
    EXPECT_TRUE(Terrain.GreyClearPending);
    EXPECT_TRUE(screen::Changed().empty());
    // A negative count is taken as no impacts.
    EXPECT_EQ(Tick(-5), 1);
    EXPECT_TRUE(screen::Changed().empty());
}

TEST_F(Lifecycle, FirstImpactClearsToGreyOnce) {
    ASSERT_EQ(terrain::TerrainCreate(), 1);
    EXPECT_EQ(screen::PixelAt(39, 29), 0u);
    EXPECT_EQ(Tick(1), 1);
    EXPECT_FALSE(Terrain.GreyClearPending);
    std::uint32_t p = screen::PixelAt(39, 29);
    // The corner shows the clear's 127, or 128 if the impact's redrawn rectangle reached it and
    // shaded level ground.
    EXPECT_TRUE(p == 0x7F7F7F || p == 0x808080) << std::hex << p;
}

TEST_F(Lifecycle, UnpinnableFrameImageLandsNothingButCountsAsATick) {
    ASSERT_EQ(terrain::TerrainCreate(), 1);
    terrain::RandomState before = terrain::Random;
    global_heap::FailAfter(-1, 1); // the height field pins, the frame image does not
    EXPECT_EQ(Tick(100), 1);
    EXPECT_TRUE(Terrain.ShadeTableReady);
    // An unchanged generator shows that no impact was even placed, so none is lost from the
    // sequence.
    EXPECT_EQ(0, std::memcmp(&before, &terrain::Random, sizeof before));
}

TEST_F(Lifecycle, ResetHappensWhenThePeriodHasRunOut) {
    struct Case {
        DWORD created, period;
        std::vector<std::pair<DWORD, bool>> ticks; // clock reading, reset expected
    };
    // A reset needs more than the period to have passed: 6000 - 5000 = 1000 is not enough, 6001
    // is. The next period counts from that reset, so 7001 is too early and 7002 is not. A period
    // of 0 turns resets off. Across the wrap, 0x2E8 - 0xFFFFFF00 is 0x3E8 = 1000 in 32-bit
    // arithmetic.
    const Case cases[] = {
        {5000, 0, {{5000, false}, {100000000, false}}},
        {5000, 1000, {{6000, false}, {6001, true}, {7001, false}, {7002, true}}},
        // Across the clock's wrap the elapsed time still decides.
        {0xFFFFFF00u, 1000, {{0xFFFFFFFFu, false}, {0x000002E8u, false}, {0x000002E9u, true}}},
        {0xFFFFFFF0u, 0x10, {{0x00000000u, false}, {0x00000001u, true}}},
    };
    for (const Case& c : cases) {
        // The blocks of the case before are released while Terrain still holds their handles;
        // clearing it first would leak them.
        terrain::TerrainDestroy();
        Terrain = {};
        host->SetClock(c.created);
        // Set after the state is cleared and before creation, which leaves the period alone.
        Terrain.TerrainResetPeriod = c.period;
        ASSERT_EQ(terrain::TerrainCreate(), 1);
        Tick(1); // the first impact's grey clear, out of the way
        for (auto [clock, reset] : c.ticks) {
            host->SetClock(clock);
            DWORD before = Terrain.LastResetTime;
            auto* cells = static_cast<WORD*>(GlobalLock(Terrain.HeightField));
            // A marker that differs from the flat 32767. The tick below lands no impacts, so only
            // a reset can remove it.
            cells[0] = 12345;
            GlobalUnlock(Terrain.HeightField);
            Tick(0);
            cells = static_cast<WORD*>(GlobalLock(Terrain.HeightField));
            EXPECT_EQ(cells[0] == 32767, reset) << std::hex << c.created << " at " << clock;
            GlobalUnlock(Terrain.HeightField);
            // A reset records the current clock; otherwise the old time must stand, or the period
            // would start afresh with every tick.
            EXPECT_EQ(Terrain.LastResetTime, reset ? clock : before);
        }
    }
}

// The tick places impacts in batches and fetches cells ahead of the one landing; the field and
// the generator must end as landing them one at a time leaves them, whatever the count. The
// field is rough, so that every impact, small ones included, leaves its mark.
TEST_F(Lifecycle, TicksLandTheirImpactsInTheOrderTheyArePlaced) {
    auto roughen = [] {
        auto* cells = static_cast<WORD*>(GlobalLock(Terrain.HeightField));
        for (int i = 0; i < 41 * 30; ++i) {
            cells[i] = WORD(20000 + (i * 7919) % 20000);
        }
        GlobalUnlock(Terrain.HeightField);
    };
    // The counts include a single impact and the values around 8 and 128, so that both full and
    // partly filled batches are run.
    for (INT count : {INT(1), INT(7), INT(8), INT(9), INT(100), INT(128), INT(129), INT(300)}) {
        Terrain = {};
        ASSERT_EQ(terrain::TerrainCreate(), 1);
        roughen();
        // Saved after creation, which seeds the generator, so that the second run can start from
        // the same state.
        terrain::RandomState start = terrain::Random;
        ASSERT_EQ(Tick(count), 1);
        std::vector<WORD> ticked(41 * 30);
        std::memcpy(ticked.data(), GlobalLock(Terrain.HeightField), ticked.size() * 2);
        GlobalUnlock(Terrain.HeightField);
        terrain::RandomState after = terrain::Random;

        terrain::TerrainDestroy();
        Terrain = {};
        ASSERT_EQ(terrain::TerrainCreate(), 1);
        roughen();
        terrain::Random = start;
        // Tick pins the field itself, but StrikeImpact is called directly here and needs the
        // pointer set.
        Terrain.heights = static_cast<WORD*>(GlobalLock(Terrain.HeightField));
        for (INT i = 0; i < count; ++i) {
            // Each impact is placed and landed before the next is placed, which is the plain order
            // the tick has to match.
            terrain::Impact impact = terrain::PlaceImpact();
            terrain::StrikeImpact(impact.column, impact.row, impact.radius);
        }
        EXPECT_EQ(0, std::memcmp(ticked.data(), Terrain.heights, ticked.size() * 2)) << count;
        GlobalUnlock(Terrain.HeightField);
        Terrain.heights = nullptr;
        // Equal states mean that the tick drew for exactly count impacts and placed none beyond
        // them.
        EXPECT_EQ(0, std::memcmp(&after, &terrain::Random, sizeof after)) << count;
        terrain::TerrainDestroy();
    }
}

TEST_F(Lifecycle, PlacementAtTheEndsOfTheGeneratorsRange) {
    ASSERT_EQ(terrain::TerrainCreate(), 1);
    // All-zero words give 0 three times; front words of all ones over zero rear words give
    // 2147483647 three times.
    terrain::Random = terrain::RandomState{{}, 3, 0};
    terrain::Impact low = terrain::PlaceImpact();
    EXPECT_EQ(low.column, 0);
    EXPECT_EQ(low.row, 0);
    // The radius belongs to a circle whose area runs from 1 to 10000 cells: the square root of 1 /
    // pi is 0.564, and that of 10000 / pi is 56.42.
    EXPECT_DOUBLE_EQ(low.radius, 1.0 / std::sqrt(3.141592653589793));
    // Starts over, because the first placement has moved both indices on.
    terrain::Random = terrain::RandomState{{}, 3, 0};
    // The three draws of one placement take front words 3, 4 and 5 and rear words 0, 1 and 2, so
    // only the front ones are filled.
    for (int i = 3; i < 6; ++i) {
        terrain::Random.table[i] = 0xFFFFFFFFu;
    }
    terrain::Impact high = terrain::PlaceImpact();
    // Even the largest value must stay on the field: column 39 of 40, not 40, which is the
    // sentinel.
    EXPECT_EQ(high.column, 39);
    EXPECT_EQ(high.row, 29);
    EXPECT_NEAR(high.radius, 56.42, 0.01);
    EXPECT_EQ(int(high.radius), 56);
}

} // namespace
