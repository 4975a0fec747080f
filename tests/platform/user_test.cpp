// Windows and messages: what the program relies on from the queue, timers, input and defaults.
#include "platform/kernel/clock.h"
#include "platform/kernel/global_memory.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/system_info.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "support/fixtures.h"
#include "support/recorder.h"

#include <functional>
#include <string>

namespace {

using namespace win16;
using testing_support::Call;
using testing_support::Calls;

// Starts each test on a screen of 320 by 200 with the clock at 500 ms, and with one visible
// recording window at (20, 10). Tests subtract 500 from the tick count to get the time since the
// start, and 20 and 10 from screen positions to get those in the window.
class User : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        Start({320, 200, 500, false, true});
        Calls.clear();
        window = testing_support::MakeRecordingWindow(WS_POPUP | WS_VISIBLE, 0, 20, 10, 100, 50);
        // What creation itself sent is dropped, so that a test sees only the messages it caused.
        Calls.clear();
    }
    // Takes the next message without dispatching it. The headless clock moves on while this waits,
    // so a timer due later comes back at once in real time, with the tick count at its due time.
    MSG Next() {
        MSG m{};
        GetMessage(&m, 0, 0, 0);
        return m;
    }
    HWND window = 0;
};

TEST_F(User, CreateSendsCreateBeforeReturningAndDestroySendsDestroy) {
    Calls.clear();
    HWND w = testing_support::MakeRecordingWindow(WS_POPUP, 0, 0, 0, 10, 10);
    ASSERT_FALSE(Calls.empty());
    EXPECT_EQ(Calls.front().message, WM_CREATE);
    Calls.clear();
    DestroyWindow(w);
    // The handle is gone by now, but the recorder still finds the calls by its value.
    EXPECT_EQ(testing_support::MessagesTo(w), (std::vector<UINT>{WM_DESTROY}));
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(User, DefaultProcessingClosesOnCloseAndOnTheCloseCommand) {
    // This calls the default processing directly, past the recording procedure, so it leaves no
    // entry in the list compared below.
    EXPECT_EQ(DefWindowProc(window, WM_NCACTIVATE, 0, 0), 1);
    // The close command makes the default processing send WM_CLOSE, and the default for that
    // destroys the window, which is deactivated first. All of it happens inside this one call,
    // with nothing left in the queue.
    SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(window));
    auto seen = testing_support::MessagesTo(window);
    EXPECT_EQ(seen,
              (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_NCACTIVATE, WM_ACTIVATE, WM_DESTROY}));
}

TEST_F(User, PaintComesWhenTheQueueIsEmptyAndErasesWithTheClassBrush) {
    // The window has needed painting since it was made, yet the message posted later comes first,
    // as a paint is handed out only when nothing is queued.
    PostMessage(window, WM_USER, 1, 2);
    EXPECT_EQ(Next().message, WM_USER);
    MSG paint = Next();
    EXPECT_EQ(paint.message, WM_PAINT);
    Calls.clear();
    DispatchMessage(&paint);
    EXPECT_EQ(testing_support::MessagesTo(window), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
}

TEST_F(User, TimersFireOnlyOnAnEmptyQueueAndOncePerFrame) {
    // The outstanding paint is dealt with first. Otherwise it would come ahead of the timers and
    // fail the check for WM_TIMER.
    MSG paint = Next();
    DispatchMessage(&paint);
    ASSERT_NE(SetTimer(window, 7, 0, nullptr), 0);
    ASSERT_NE(SetTimer(window, 8, 50, nullptr), 0);
    std::vector<std::pair<WPARAM, DWORD>> fired;
    PostMessage(window, WM_USER, 0, 0);
    EXPECT_EQ(Next().message, WM_USER);
    while (fired.size() < 8) {
        MSG m = Next();
        ASSERT_EQ(m.message, WM_TIMER);
        fired.emplace_back(m.wParam, GetTickCount() - 500);
    }
    // Interval 0: each frame of 1000/60 ms; interval 50: every 50 ms.
    const std::vector<std::pair<WPARAM, DWORD>> expected = {{7, 16}, {7, 33}, {7, 50},  {8, 50},
                                                            {7, 66}, {7, 83}, {7, 100}, {8, 100}};
    // The frame times are 1000n/60 rounded down, so the fractions add up: 16, 33, 50 and not 16,
    // 32, 48. At 50 and at 100 both timers are due, and the one set first comes first.
    EXPECT_EQ(fired, expected);
    EXPECT_TRUE(KillTimer(window, 7));
    // A second kill finds no such timer and says so.
    EXPECT_FALSE(KillTimer(window, 7));
}

// A host whose frames cost much more than a tick: several ticks to a frame, as many times less
// often.
class PairedTicks : public User {
  protected:
    // This replaces the start of the base class rather than adding to it, so the host is started
    // once, with two ticks to a frame.
    void SetUp() override { StartWith(2); }
    // Makes a new host and window, so a test can call it again for another number of ticks and
    // begin at 0 ms once more.
    void StartWith(int ticksPerFrame) {
        Start({320, 200, 500, false, true, false, ticksPerFrame});
        window = testing_support::MakeRecordingWindow(WS_POPUP | WS_VISIBLE, 0, 20, 10, 100, 50);
        Calls.clear();
    }
};

TEST_F(PairedTicks, AFrameCarriesItsTicksWithNoWaitBetweenAndTheTimerStill60ASecond) {
    // Each tick as "timer:ms:frames shown before it"; timer 7 is of interval 0, timer 8 of 50 ms.
    struct Case {
        int ticksPerFrame;
        std::string expected;
    };
    // With two ticks a frame lasts 2000/60 ms, so frames fall at 33, 66, 100 and 133. The 50 ms
    // timer is due between the first two and gets a wait of its own, which is why the count goes
    // from 1 to 3 between the frames at 33 and 66. With three ticks a frame lasts 50 ms, both
    // timers meet in each frame, and timer 8 follows the three ticks of timer 7.
    const Case cases[] = {
        {2, "7:33:1 7:33:1 8:50:2 7:66:3 7:66:3 7:100:4 7:100:4 8:100:4 7:133:5 7:133:5 8:150:6"},
        {3, "7:50:1 7:50:1 7:50:1 8:50:1 7:100:2 7:100:2 7:100:2 8:100:2 7:150:3 7:150:3 7:150:3"},
    };
    for (const Case& c : cases) {
        StartWith(c.ticksPerFrame);
        MSG paint = Next();
        DispatchMessage(&paint);
        ASSERT_NE(SetTimer(window, 7, 0, nullptr), 0);
        ASSERT_NE(SetTimer(window, 8, 50, nullptr), 0);
        std::string fired;
        for (int n = 0; n < 11; ++n) {
            MSG m = Next();
            ASSERT_EQ(m.message, WM_TIMER) << c.ticksPerFrame;
            // The count of waits shows that the ticks of a frame come without a wait between them:
            // equal times alone would not prove it.
            fired += (n ? " " : "") + std::to_string(m.wParam) + ":" +
                     std::to_string(GetTickCount() - 500) + ":" + std::to_string(host->waits);
        }
        EXPECT_EQ(fired, c.expected) << c.ticksPerFrame << " ticks a frame";
    }
}

// What happens between the two ticks of a frame decides what comes of the second.
TEST_F(PairedTicks, BetweenTheTwoTicksOfAFrame) {
    struct Case {
        const char* what;
        // Runs after the first tick of the frame at 33 ms has been taken and before the second is
        // asked for.
        std::function<void(HWND, host::HeadlessHost&)> between;
        std::vector<std::pair<WPARAM, DWORD>> after; // the next timers, and when
    };
    // If nothing happens, the second tick still comes at 33. Setting timer 7 again drops it, so
    // the next pair comes at 66. A timer 9 set now gets no share of the frame under way: from 66
    // on, the two take turns through both ticks.
    const Case cases[] = {
        {"nothing", [](HWND, host::HeadlessHost&) {}, {{7, 33}, {7, 66}, {7, 66}}},
        {"the timer killed, another set for 10 ms",
         [](HWND w, host::HeadlessHost&) {
             // The kill takes the owed second tick with it, so the next message is that of timer
             // 8, at 33 + 10 = 43 ms.
             KillTimer(w, 7);
             SetTimer(w, 8, 10, nullptr);
         },
         {{8, 43}}},
        {"the timer set again",
         [](HWND w, host::HeadlessHost&) { SetTimer(w, 7, 0, nullptr); },
         {{7, 66}, {7, 66}, {7, 100}}},
        {"a second timer of interval 0",
         [](HWND w, host::HeadlessHost&) { SetTimer(w, 9, 0, nullptr); },
         {{7, 33}, {7, 66}, {9, 66}, {7, 66}, {9, 66}}},
        {"the screen unseen for a while, then seen",
         [](HWND, host::HeadlessHost& h) {
             // The owed tick is not delivered to an unseen screen. One wait of a second passes,
             // the hook makes the screen seen, and a whole new frame of two ticks comes at 1033,
             // the next at 1066.
             h.seen = false;
             h.onWait = [](host::HeadlessHost& waiting) { waiting.seen = true; };
         },
         {{7, 1033}, {7, 1033}, {7, 1066}}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh clock and no timers left from the one before, or its times would
        // not count from 0.
        SetUp();
        MSG paint = Next();
        DispatchMessage(&paint);
        ASSERT_NE(SetTimer(window, 7, 0, nullptr), 0);
        // The first tick of the first frame, at 33 ms. It is left out of the expected lists.
        MSG first = Next();
        ASSERT_EQ(first.message, WM_TIMER) << c.what;
        c.between(window, *host);
        std::vector<std::pair<WPARAM, DWORD>> after;
        while (after.size() < c.after.size()) {
            MSG m = Next();
            ASSERT_EQ(m.message, WM_TIMER) << c.what;
            after.emplace_back(m.wParam, GetTickCount() - 500);
        }
        EXPECT_EQ(after, c.after) << c.what;
        host->onWait = nullptr;
    }
}

TEST_F(User, TimersWaitWhileNobodySeesTheScreenAndTheFirstFrameAfterComesAtOnce) {
    ASSERT_NE(SetTimer(window, 7, 0, nullptr), 0);
    ASSERT_NE(SetTimer(window, 8, 50, nullptr), 0);
    MSG paint = Next();
    DispatchMessage(&paint);
    std::vector<std::pair<WPARAM, DWORD>> fired;
    auto next = [&] {
        MSG m = Next();
        ASSERT_EQ(m.message, WM_TIMER);
        fired.emplace_back(m.wParam, GetTickCount() - 500);
    };
    next();
    host->seen = false; // blanked for three waits of a second each
    int waits = 0;
    // Once the screen is seen the count stops, as the right side is no longer evaluated. `waits`
    // therefore counts only the waits of the blank, and the final check for 3 holds although later
    // frames wait as well.
    host->onWait = [&](host::HeadlessHost& h) { h.seen = h.seen || ++waits == 3; };
    while (fired.size() < 5) {
        next();
    }
    // Both timers wait out the blank; the late one fires once, and frames start afresh.
    const std::vector<std::pair<WPARAM, DWORD>> expected = {
        {7, 16}, {7, 3016}, {8, 3016}, {7, 3032}, {7, 3049}};
    // The frame at 16 is followed by three seconds of blank, so both timers fire at 3016. The 50
    // ms timer missed dozens of turns and still fires just once. New frames are counted from 3016:
    // 16 and 33 ms later.
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(waits, 3);
}

TEST_F(User, FramesAskedForBeforeTheScreenShowsStartTheMomentItDoes) {
    host->seen = false;
    ASSERT_NE(SetTimer(window, 7, 0, nullptr), 0);
    int waits = 0;
    host->onWait = [&](host::HeadlessHost& h) { h.seen = h.seen || ++waits == 2; };
    MSG m = Next();
    // The window's paint comes before the timer, and the loop hands on whatever precedes the first
    // tick.
    while (m.message != WM_TIMER) {
        DispatchMessage(&m);
        m = Next();
    }
    // Two waits of a second each, and no further 16 ms: the frame was already owed when the screen
    // came into view.
    EXPECT_EQ(GetTickCount() - 500, 2000u) << "the first frame waited for the next";
    m = Next();
    EXPECT_EQ(GetTickCount() - 500, 2016u);
}

// The saver's screen is open on the host while its procedure sets up, as the display gets it
// ready meanwhile; other windows show once made.
bool screenOpenAtCreate = false;
LRESULT NotingScreenProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // Noted during WM_CREATE, since by the time CreateWindowEx returns the screen would be
        // open in either case.
        screenOpenAtCreate = window_manager::ScreenHostWindow() != 0;
    }
    return DefWindowProc(w, message, wParam, lParam);
}

TEST_F(User, TheSaversScreenOpensBeforeItsProcedureSetsUp) {
    // Starts again to be rid of the fixture's visible window, which has had its part in the host's
    // state already.
    Start({320, 200, 500, false, true});
    WNDCLASS wc{};
    wc.lpfnWndProc = NotingScreenProc;
    wc.lpszClassName = "Noting";
    RegisterClass(&wc);
    ASSERT_NE(
        CreateWindowEx(0, "Noting", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, 0, 0, 0, nullptr),
        0);
    EXPECT_FALSE(screenOpenAtCreate) << "not topmost: a desktop window, opened once made";
    // The same class and size as before, so the topmost style alone makes the difference.
    ASSERT_NE(CreateWindowEx(WS_EX_TOPMOST, "Noting", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, 0,
                             0, 0, nullptr),
              0);
    EXPECT_TRUE(screenOpenAtCreate);
    EXPECT_TRUE(host->screenOpen);
}

TEST_F(User, LateFrameRestartsTheScheduleInsteadOfCatchingUp) {
    SetTimer(window, 1, 0, nullptr);
    MSG m = Next();
    DispatchMessage(&m); // the paint
    m = Next();
    EXPECT_EQ(m.message, WM_TIMER);
    // About sixty frames fall into this second. One tick comes at once for all of them, and the
    // next is due 16 ms after it, not immediately.
    host->SetClock(host->Clock() + 1000); // a long stall
    m = Next();
    EXPECT_EQ(m.message, WM_TIMER);
    DWORD after = GetTickCount();
    m = Next();
    EXPECT_EQ(GetTickCount() - after, 16u) << "one tick, then frames at the usual pace";
}

TEST_F(User, HostInputBecomesTheOldMessages) {
    // What one host event leads to, split by the way it travels: calls made to the window
    // procedure while pumping, and messages that wait in the queue.
    struct Case {
        HostEvent event;
        std::vector<Call> sent;   // sent at once
        std::vector<Call> posted; // queued
    };
    auto key = [](int vk, bool alt) {
        HostEvent e;
        e.kind = HostEvent::Kind::KeyDown;
        e.vk = vk;
        e.alt = alt;
        return e;
    };
    auto shifted = [](HostEvent e) {
        e.shift = true;
        return e;
    };
    auto controlled = [](HostEvent e) {
        e.ctrl = true;
        return e;
    };
    auto pointer = [](HostEvent::Kind kind, int x, int y, int button = 0) {
        HostEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = button;
        return e;
    };
    HostEvent lost, gained, close;
    lost.kind = HostEvent::Kind::FocusLost;
    gained.kind = HostEvent::Kind::FocusGained;
    close.kind = HostEvent::Kind::CloseRequest;
    const HWND w = window;
    // Positions turn from screen to window: (25, 13) less the origin (20, 10) gives (5, 3), and
    // (30, 20) gives (10, 10). A pointer event first asks for the cursor by a direct call, with
    // the hit code 1 for the client area in the low word, and then queues the mouse message. In a
    // key's lParam, 1 is the repeat count and bit 29 says that Alt is down.
    const Case cases[] = {
        {key('A', false), {}, {{w, WM_KEYDOWN, 'A', 1}}},
        {pointer(HostEvent::Kind::PointerMove, 25, 13),
         {{w, WM_SETCURSOR, w, MAKELPARAM(1, WM_MOUSEMOVE)}},
         {{w, WM_MOUSEMOVE, 0, MAKELPARAM(5, 3)}}},
        {pointer(HostEvent::Kind::ButtonDown, 30, 20, 1),
         {{w, WM_SETCURSOR, w, MAKELPARAM(1, WM_RBUTTONDOWN)}},
         {{w, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10)}}},
        {lost, {{w, WM_NCACTIVATE, 0, 0}, {w, WM_ACTIVATE, 0, 0}, {w, WM_ACTIVATEAPP, 0, 0}}, {}},
        {gained, {{w, WM_ACTIVATEAPP, 1, 0}, {w, WM_NCACTIVATE, 1, 0}, {w, WM_ACTIVATE, 1, 0}}, {}},
        {close, {}, {{w, WM_SYSCOMMAND, SC_CLOSE, 0}}},
        // Window switching and the task list come as system commands (held keys last).
        {key('B', true), {}, {{w, WM_SYSKEYDOWN, 'B', 1 | (1 << 29)}}},
        {key(VK_TAB, true), {}, {{w, WM_SYSCOMMAND, SC_NEXTWINDOW, 0}}},
        {key(VK_ESCAPE, true), {}, {{w, WM_SYSCOMMAND, SC_NEXTWINDOW, 0}}},
        {shifted(key(VK_TAB, true)), {}, {{w, WM_SYSCOMMAND, SC_PREVWINDOW, 0}}},
        {controlled(key(VK_ESCAPE, false)), {}, {{w, WM_SYSCOMMAND, SC_TASKLIST, 0}}},
    };
    for (const Case& c : cases) {
        // Messages left from the case before, or the first paint, would otherwise be counted as
        // this event's.
        testing_support::DrainQueue();
        Calls.clear();
        host->Push(c.event);
        input::Pump();
        EXPECT_EQ(Calls, c.sent) << int(c.event.kind);
        std::vector<Call> posted;
        MSG m;
        // The queued messages are taken but not dispatched, so they never reach the recorder and
        // stay apart from those sent.
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            posted.push_back({m.hwnd, m.message, m.wParam, m.lParam});
        }
        EXPECT_EQ(posted, c.posted) << int(c.event.kind);
    }
}

TEST_F(User, SetCursorPosStaysOnTheScreenAndMovesLikeARealMove) {
    testing_support::DrainQueue();
    // Each coordinate is held within the screen by itself: 1000 becomes 319, the last column, and
    // -5 becomes 0. The host's pointer is moved to the corrected place too.
    SetCursorPos(1000, -5);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p, (POINT{319, 0}));
    EXPECT_EQ(host->pointerMoves.back(), (std::pair<int, int>{319, 0}));
    SetCursorPos(40, 30);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)); // none for (319, 0): no window there
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    // In the window's own coordinates: 40 - 20 and 30 - 10.
    EXPECT_EQ(m.lParam, MAKELPARAM(20, 20));
}

TEST_F(User, ShortMemoryIsToldToEveryTopLevelWindow) {
    // With a heap of 100 bytes the request for 200 has to fail, and that failure is what sets off
    // the notice.
    global_heap::Reset(100);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 200), 0);
    PostMessage(window, WM_USER, 0, 0);
    // Cleared after the failed allocation, so the WM_COMPACTING found below was sent while
    // fetching a message, not from within GlobalAlloc. The posted WM_USER gives the fetch
    // something to return and is never dispatched, hence not recorded.
    Calls.clear();
    Next();
    EXPECT_EQ(testing_support::MessagesTo(window), (std::vector<UINT>{WM_COMPACTING}));
}

TEST(SystemInfo, RegisteredMessagesAndTheFilterChain) {
    hooks::Reset();
    UINT a = RegisterWindowMessage("Screen Saver.Dintels");
    EXPECT_GE(a, 0xC000);
    // Names are compared without regard to case, so both spellings share one number. Registered
    // messages start at 0xC000.
    EXPECT_EQ(RegisterWindowMessage("SCREEN SAVER.DINTELS"), a);
    EXPECT_NE(RegisterWindowMessage("other"), a);
    // Static, because a lambda that becomes a plain HOOKPROC cannot capture anything.
    static std::vector<int> order;
    static HHOOK previous = 0;
    HOOKPROC first = [](INT, WPARAM, LPARAM) -> LRESULT {
        order.push_back(1);
        return 11;
    };
    HOOKPROC second = [](INT code, WPARAM wp, LPARAM lp) -> LRESULT {
        order.push_back(2);
        // A filter reaches the one installed before it only by passing the call on through the
        // saved `previous`.
        return DefHookProc(code, wp, lp, &previous);
    };
    EXPECT_EQ(SetWindowsHook(WH_MSGFILTER, first), 0u);
    // Installing returns the filter that was in place, 0 for the first one. It must be stored
    // before the chain is called, as `second` reads it.
    previous = SetWindowsHook(WH_MSGFILTER, second);
    EXPECT_NE(previous, 0u);
    MSG m{};
    // The newest filter runs first and passes the call on, hence the order 2, 1. The 11 that comes
    // back from `first` is reported as plain TRUE.
    EXPECT_EQ(hooks::CallMessageFilter(&m, MSGF_DIALOGBOX), TRUE);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, second));
    EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, first));
    EXPECT_FALSE(UnhookWindowsHook(WH_MSGFILTER, first));
    // With both filters removed nobody claims the message.
    EXPECT_EQ(hooks::CallMessageFilter(&m, MSGF_DIALOGBOX), FALSE);
}

} // namespace
