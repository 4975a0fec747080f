// The saver's default processing: the wake rules, the pointer rule and the nudge, as tables.
#include "framework/default_proc.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "support/saver_fixture.h"

namespace {

using namespace win16;
using framework::DefaultProc;

// Sends messages to a window that runs the default processing and reads the outcome from return
// values, the message queue and the shared DefaultProc state. A wake shows up as a WM_CLOSE in the
// queue, which Drain takes off without dispatching, so the window survives and one test can go
// through many cases. DefaultProc outlives a single message, so the table tests reset it before
// each case; otherwise an earlier wake or anchor would decide the next result.
class DefaultProcTest : public testing_support::SaverTest {
  protected:
    void SetUp() override {
        SaverTest::SetUp();
        window = MakeDefaultProcWindow();
        MovePointer(100, 100);
    }
    void MovePointer(int x, int y) {
        // Moves queued by this call are drained undelivered, so the procedure sees only the
        // messages a test sends itself.
        SetCursorPos(INT(x), INT(y));
        Drain();
    }
    void Drain() {
        MSG m;
        // Cleared on each drain, so the flag speaks only for the messages removed by this one.
        closeRequested = false;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            closeRequested = closeRequested || m.message == WM_CLOSE;
        }
    }
    // Sends a message and reports whether it asked the window to close.
    bool Wakes(UINT message, WPARAM wParam = 0) {
        // SendMessage returns once the procedure has run, so a close it posted is already queued
        // for the drain.
        SendMessage(window, message, wParam, 0);
        Drain();
        return closeRequested;
    }
    HWND window = 0;
    bool closeRequested = false;
};

TEST_F(DefaultProcTest, PointerTravelFromTheAnchor) {
    struct Step {
        int dx, dy; // pointer position relative to where tracking is armed
        bool wakes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Travel is the sum of both distances from the anchor, regardless of sign, and more than 3
    // wakes: 2 right and 2 up make 4. The single-pixel case wakes at its fourth step because the
    // anchor stays put. Going back and forth covers 15 pixels but is never more than 3 away.
    const Case cases[] = {
        {"first move arms however far", {{300, 200, false}}},
        {"2 right 1 down is 3", {{0, 0, false}, {2, 1, false}}},
        {"4 right", {{0, 0, false}, {4, 0, true}}},
        {"2 right 2 up", {{0, 0, false}, {2, -2, true}}},
        {"one pixel at a time",
         {{0, 0, false}, {1, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, true}}},
        {"back and forth adds nothing",
         {{0, 0, false}, {3, 0, false}, {0, 0, false}, {-3, 0, false}, {0, 3, false}}},
    };
    for (const Case& c : cases) {
        DefaultProc = {};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            MovePointer(200 + s.dx, 200 + s.dy);
            // The message carries no coordinates, so the position has to come from the cursor set
            // just before.
            EXPECT_EQ(Wakes(WM_MOUSEMOVE), s.wakes) << c.name << ", step " << i;
        }
    }
}

TEST_F(DefaultProcTest, DeactivationCountsAsPointerMovement) {
    for (UINT message : {WM_ACTIVATE, WM_ACTIVATEAPP}) {
        DefaultProc = {};
        MovePointer(50, 50);
        // With no anchor yet, the first deactivation only arms one at (50, 50).
        EXPECT_FALSE(Wakes(message, 0));
        EXPECT_TRUE(DefaultProc.MouseAnchorValid);
        MovePointer(52, 51);
        EXPECT_FALSE(Wakes(message, 0));
        EXPECT_FALSE(Wakes(message, 1)) << "activation itself never wakes";
        // This is 4 from (50, 50) but only 3 from the last position, so waking proves that the
        // messages between left the anchor alone.
        MovePointer(54, 50);
        EXPECT_TRUE(Wakes(message, 0));
    }
}

TEST_F(DefaultProcTest, KeysAndButtonsWakeAndReleasesDoNot) {
    struct Case {
        UINT message;
        bool wakes;
    };
    const Case cases[] = {{WM_KEYDOWN, true},        {WM_SYSKEYDOWN, true},  {WM_LBUTTONDOWN, true},
                          {WM_RBUTTONDOWN, true},    {WM_MBUTTONDOWN, true}, {WM_KEYUP, false},
                          {WM_SYSKEYUP, false},      {WM_CHAR, false},       {WM_LBUTTONUP, false},
                          {WM_LBUTTONDBLCLK, false}, {WM_MBUTTONUP, false},  {WM_REFUSEDKEY, true}};
    for (const Case& c : cases) {
        DefaultProc = {};
        EXPECT_EQ(Wakes(c.message, 'A'), c.wakes) << std::hex << c.message;
        EXPECT_EQ(DefaultProc.WakeInProgress, c.wakes);
    }
}

TEST_F(DefaultProcTest, OnlyOneWakeAndNothingAfterIt) {
    EXPECT_TRUE(Wakes(WM_KEYDOWN, 'A'));
    for (UINT message : {WM_KEYDOWN, WM_SYSKEYDOWN, WM_LBUTTONDOWN}) {
        EXPECT_EQ(SendMessage(window, message, 0, 0), 0);
        Drain();
        EXPECT_FALSE(closeRequested);
    }
    MovePointer(400, 400);
    EXPECT_FALSE(Wakes(WM_MOUSEMOVE));
    EXPECT_EQ(SendMessage(window, WM_NCACTIVATE, 0, 0), 1) << "a wake lets the frame go";
}

TEST_F(DefaultProcTest, FrameDeactivationRefusedOutsideAWake) {
    EXPECT_EQ(SendMessage(window, WM_NCACTIVATE, 0, 0), 0);
    EXPECT_EQ(SendMessage(window, WM_NCACTIVATE, 1, 0), 1);
    // Set by hand with no wake before it, so the flag alone lets the frame go.
    DefaultProc.WakeInProgress = true;
    EXPECT_EQ(SendMessage(window, WM_NCACTIVATE, 0, 0), 1);
}

TEST_F(DefaultProcTest, CloseAndScreenSaveCommandsAreIgnoredOthersTakeTheDefault) {
    EXPECT_EQ(SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    EXPECT_EQ(SendMessage(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_TRUE(IsWindow(window));
    // Compared whole: SC_CLOSE with a low bit set is another command, and the default closes.
    SendMessage(window, WM_SYSCOMMAND, SC_CLOSE | 1, 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(DefaultProcTest, ButtonPressNudgesThePointer) {
    struct Case {
        int x, y, endX, endY;
    };
    // Away from the edges: one right, one up. In the corner the first move is held back in both
    // coordinates: one left, one up. At one edge the second move is kept on the screen.
    const Case cases[] = {{100, 100, 101, 99},
                          {639, 479, 638, 478},
                          {639, 100, 639, 99},
                          {100, 479, 101, 478},
                          {0, 0, 1, 0}};
    for (const Case& c : cases) {
        DefaultProc = {};
        MovePointer(c.x, c.y);
        SendMessage(window, WM_LBUTTONDOWN, 0, 0);
        POINT p;
        GetCursorPos(&p);
        EXPECT_EQ(p, (POINT{INT(c.endX), INT(c.endY)})) << c.x << "," << c.y;
        // The press also wakes, so its close request is cleared before the next case.
        Drain();
    }
}

TEST_F(DefaultProcTest, DestroyPostsTheQuitRequestWithStatusZero) {
    DestroyWindow(window);
    // GetMessage returns zero only for WM_QUIT, whose wParam holds the exit status.
    MSG m;
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.wParam, 0);
}

} // namespace
