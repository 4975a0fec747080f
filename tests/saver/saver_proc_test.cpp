// The saver window's procedure: creation, ticks, low memory, erasing, destruction, failure.
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/kernel/global_memory.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "saver/saver_proc.h"
#include "support/recorder.h"
#include "support/saver_fixture.h"
#include "terrain/terrain.h"

#include <cstring>
#include <vector>

namespace {

using namespace win16;
using saver::SaverProc;
using terrain::Terrain;

// Runs the saver window on a headless screen and checks what each message leaves behind: terrain
// and timer state, the random generator, live heap blocks, GDI objects and pixels. Creating the
// window allocates the terrain and starts the timer; after that a test sends WM_TIMER itself or
// lets the message loop deliver it. If the terrain cannot be made or pinned, the window turns to a
// moving message, which the last tests bring about by limiting memory or making a lock fail.
class SaverProcTest : public testing_support::SaverTest {
  protected:
    HWND Create() {
        // The call answers 1 for success, not a handle, so the window is taken from the
        // framework's state.
        EXPECT_EQ(framework::CreateSaverWindow(instance, 0), 1);
        return framework::Framework.SaverWindow;
    }
    // The saver window's own surface, which composition shows unchanged.
    Surface& SurfaceOf(HWND w) { return *window_manager::Find(w)->surface; }
};

TEST_F(SaverProcTest, CreationFixesTheResetPeriodFromTheSettings) {
    struct Case {
        const char* screen;
        const char* interval;
        DWORD period;
    };
    // The period is the interval in minutes times 60000 when ResetScreen is not 0, so 10 gives
    // 600000 and a 7 counts as on. 65535 gives 3932100000, which fits an unsigned 32-bit number
    // but not a signed one.
    const Case cases[] = {{nullptr, nullptr, 0}, {"1", "10", 600000},         {"1", "0", 0},
                          {"0", "10", 0},        {"1", "65535", 3932100000u}, {"7", "1", 60000}};
    for (const Case& c : cases) {
        StartSaver({640, 480, 1000, false, true});
        if (c.screen) {
            WriteSetting("ResetScreen", c.screen);
            WriteSetting("ResetInterval", c.interval);
        }
        HWND w = Create();
        EXPECT_EQ(Terrain.TerrainResetPeriod, c.period) << c.screen << " " << c.interval;
        EXPECT_EQ(message_queue::TimerInterval(w, 200), 0);
        EXPECT_TRUE(SaverProc.SaverTimerRunning);
        EXPECT_NE(Terrain.HeightField, 0);
        // The window goes while its own platform is still up, before the next StartSaver.
        DestroyWindow(w);
    }
}

TEST_F(SaverProcTest, EraseAnswersOneWithoutDrawingOrDefaultProcessing) {
    HWND w = Create();
    ASSERT_TRUE(SurfaceOf(w).Fill(5, 5, 6, 6, 0x123456));
    EXPECT_EQ(SendMessage(w, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(SurfaceOf(w).Pixel(5, 5), 0x123456u); // the class's black brush was not used
}

TEST_F(SaverProcTest, TimerRunsOneTickOfAHundredImpacts) {
    HWND w = Create();
    for (WPARAM id : {WPARAM(200), WPARAM(12345)}) { // the timer's id is not looked at
        // RandomNext works on the global state, so the forecast is made there. 300 draws, three
        // for each of 100 impacts, advance it; the second swap puts the starting state back for
        // the tick and leaves the advanced one in expected.
        terrain::RandomState expected = terrain::Random;
        std::swap(expected, terrain::Random);
        for (int i = 0; i < 3 * 100; ++i) {
            terrain::RandomNext();
        }
        std::swap(expected, terrain::Random);
        SendMessage(w, WM_TIMER, id, 0);
        // The whole state is compared, so one draw too many or too few fails.
        EXPECT_EQ(0, std::memcmp(&expected, &terrain::Random, sizeof expected)) << id;
    }
    EXPECT_FALSE(Terrain.GreyClearPending);
    EXPECT_EQ(gdi::LiveObjects(), 1); // only the grey palette; the tick released its context
}

TEST_F(SaverProcTest, LowMemoryNoticeFlushesTheTemplates) {
    HWND w = Create();
    for (int i = 0; i < 50; ++i) {
        SendMessage(w, WM_TIMER, 200, 0);
    }
    int cached = 0;
    for (HGLOBAL slot : Terrain.CraterTemplateCache) {
        cached += slot ? 1 : 0;
    }
    // Without a filled slot the check after the flush would prove nothing.
    ASSERT_GT(cached, 0);
    SendMessage(w, WM_COMPACTING, 0x8000, 0);
    for (HGLOBAL slot : Terrain.CraterTemplateCache) {
        EXPECT_EQ(slot, 0);
    }
    // Only the templates may go; later ticks still need the height field.
    EXPECT_NE(Terrain.HeightField, 0);
}

// Runs the message loop until `ticks` timer messages have been handled.
void RunTicks(int ticks) {
    MSG m;
    // GetMessage returns 0 on WM_QUIT, so the loop also ends if the window is destroyed early.
    while (ticks > 0 && GetMessage(&m, 0, 0, 0)) {
        ticks -= m.message == WM_TIMER ? 1 : 0;
        DispatchMessage(&m);
    }
}

std::vector<WORD> Heights() {
    const auto* cells = static_cast<const WORD*>(GlobalLock(Terrain.HeightField));
    // Each row holds one cell more than FieldWidth. The cells are copied because the pointer is
    // good only while the block is locked.
    std::vector<WORD> out(cells, cells + std::size_t(Terrain.FieldWidth + 1) * Terrain.FieldHeight);
    GlobalUnlock(Terrain.HeightField);
    return out;
}

// Four ticks, a pause of 20 waits and six more ticks must leave the same heights as ten ticks
// without a pause.
TEST_F(SaverProcTest, TicksPauseWhileNobodySeesTheScreenAndGoOnWhereTheyStopped) {
    Create();
    RunTicks(4);
    const std::vector<WORD> before = Heights();
    host->seen = false;
    int blankWaits = 0;
    host->onWait = [&](host::HeadlessHost& h) {
        if (!h.seen) {
            ASSERT_TRUE(Heights() == before) << "a tick while the screen was blanked";
            // The 20th wait makes the screen visible again; until then no timer message is handled
            // and RunTicks cannot return.
            h.seen = ++blankWaits == 20;
        }
    };
    RunTicks(6);
    EXPECT_EQ(blankWaits, 20);
    const std::vector<WORD> paused = Heights();
    host->onWait = nullptr;
    StartSaver({640, 480, 1000, false, true}); // the same clock, so the same seed
    Create();
    RunTicks(10);
    EXPECT_EQ(Heights(), paused);
}

TEST_F(SaverProcTest, DestructionStopsTheTimerFreesTheTerrainAndEndsTheLoop) {
    HWND w = Create();
    // One tick first, so that destruction has to clean up after a terrain in use.
    SendMessage(w, WM_TIMER, 200, 0);
    DestroyWindow(w);
    EXPECT_EQ(message_queue::TimerCount(), 0);
    EXPECT_EQ(global_heap::LiveBlocks(), 0);
    EXPECT_EQ(gdi::LiveObjects(), 0);
    MSG m;
    // Destroying the window has posted the quit message, with exit code 0.
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 0);
}

// The failure display: white text on black, 10 seconds apart, at two fresh draws.
class FailureDisplay : public SaverProcTest {
  protected:
    // 100000 bytes are too few for the height field of this screen, so creation fails and leaves
    // the window in its failure state.
    void SetUp() override { StartSaver({640, 480, 1000, false, true}, 100000); }

    // The message's top-left corner as drawn by the headless font (a box per character).
    POINT MessageCorner() {
        // Rows are searched from the top, so the first white pixel is the top-left of the first
        // box. It lies 1 right and 2 down from the text's corner: white at (101, 52) means a
        // corner at (100, 50).
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                if (screen::PixelAt(x, y) == 0xFFFFFF) {
                    return {INT(x - 1), INT(y - 2)};
                }
            }
        }
        return {-1, -1};
    }
    // Replays a tick's two draws, x first, from the state before that tick. Both rng and the
    // global generator end up past them, ready for the next tick. A first draw of 16384 gives x =
    // 16384 * 320 / 32767 = 160.
    POINT Expected(terrain::RandomState& rng) {
        terrain::Random = rng;
        DWORD r1 = DWORD(terrain::RandomNext() & 0x7FFF);
        DWORD r2 = DWORD(terrain::RandomNext() & 0x7FFF);
        rng = terrain::Random;
        const int w = 8 * 40, h = 16; // the message is 40 characters long
        return {INT(r1 * (640 - w) / 32767), INT(r2 * (480 - h) / 32767)};
    }
};

TEST_F(FailureDisplay, FirstTickSlowsTheTimerReleasesTheTerrainAndDrawsTheMessage) {
    HWND w = Create();
    EXPECT_TRUE(SaverProc.TerrainFailed);
    EXPECT_EQ(global_heap::LiveBlocks(), 0);
    EXPECT_EQ(gdi::LiveObjects(), 1); // the palette made before the memory ran out
    // Taken before the tick, because the tick itself moves the generator on.
    terrain::RandomState rng = terrain::Random;
    SendMessage(w, WM_TIMER, 200, 0);
    EXPECT_EQ(message_queue::TimerInterval(w, 200), 10000);
    EXPECT_EQ(SaverProc.TickInterval, 10000);
    EXPECT_EQ(gdi::LiveObjects(), 0);
    EXPECT_EQ(MessageCorner(), Expected(rng));
    EXPECT_EQ(screen::PixelAt(0, 0), 0u);
    // Each later tick must use exactly two draws and wipe the old message, or the corner found
    // would drift from the expected one.
    for (int tick = 0; tick < 3; ++tick) {
        SendMessage(w, WM_TIMER, 200, 0);
        EXPECT_EQ(MessageCorner(), Expected(rng)) << "tick " << tick;
    }
    DestroyWindow(w);
    EXPECT_EQ(message_queue::TimerCount(), 0);
}

TEST_F(FailureDisplay, DrawsAtTheEdgesForTheExtremeDraws) {
    HWND w = Create();
    struct Case {
        DWORD front;
        POINT corner;
    };
    // Low 15 bits 0 put it at the left and top; 32767 flush against the right and bottom.
    const Case cases[] = {{0, {0, 0}}, {0xFFFF, {640 - 320, 480 - 16}}};
    for (const Case& c : cases) {
        terrain::Random = terrain::RandomState{{}, 3, 0};
        // These two entries decide the tick's two draws, as the rest of the table is zero. A draw
        // of 32767 gives x = 320, the last place where the 320-pixel message still fits.
        terrain::Random.table[3] = terrain::Random.table[4] = c.front;
        SendMessage(w, WM_TIMER, 200, 0);
        EXPECT_EQ(MessageCorner(), c.corner);
    }
}

TEST_F(FailureDisplay, FailedTickSwitchesToTheDisplayInTheSameTick) {
    // Starts again without the small memory limit, so that creation succeeds and the failure comes
    // in a tick.
    StartSaver({640, 480, 1000, false, true});
    HWND w = Create();
    ASSERT_FALSE(SaverProc.TerrainFailed);
    global_heap::FailAfter(-1, 0); // the height field can no longer be pinned
    SendMessage(w, WM_TIMER, 200, 0);
    EXPECT_TRUE(SaverProc.TerrainFailed);
    EXPECT_EQ(message_queue::TimerInterval(w, 200), 10000);
    EXPECT_NE(MessageCorner().x, -1);
    EXPECT_EQ(global_heap::LiveBlocks(), 0);
}

} // namespace
