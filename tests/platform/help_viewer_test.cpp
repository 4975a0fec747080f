// The help viewer scrolls by its keys, the wheel and its scroll bar, and follows its size.
#include "platform/gdi/screen.h"
#include "platform/user/help.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "support/dialog_driver.h"

#include <gtest/gtest.h>

namespace {

using namespace win16;

class HelpViewer : public testing_support::DialogTest {
  protected:
    static constexpr int Line = 16, Bar = 18; // the fixed font's line, and the bar beside it
    static constexpr int View = 120;           // the height of the window, short of the text

    void SetUp() override {
        screen = {1280, 720, 0, true, true};
        DialogTest::SetUp();
        ASSERT_TRUE(WinHelp(0, "control.hlp", HELP_CONTEXT, 9000));
        viewer = help::Viewer();
        hostWindow = window_manager::Find(viewer)->hostWindow;
        RECT r;
        GetWindowRect(viewer, &r);
        width = r.right - r.left;
        // The whole text, in a window taller than it: what each view must be a band of.
        all = Resized(1000);

        ASSERT_EQ(help::ViewerOffset(), 0);
        Resized(View);
    }
    // The text's part of the window as the host shows it, after a resize to this height.
    std::vector<std::uint32_t> Resized(int height) {
        host->Resize(hostWindow, width, height);
        Pump();

        return Shown();
    }
    std::vector<std::uint32_t> Shown() {
        message_queue::ValidatePaint(viewer); // the paint a message loop would run now
        screen::Present();
        const auto& record = host->windows.at(hostWindow);
        std::vector<std::uint32_t> out;
        for (int y = 0; y < record.request.h; ++y) {
            auto row = record.pixels.begin() + std::ptrdiff_t(y) * width;
            out.insert(out.end(), row, row + (width - Bar));
        }
        return out;
    }
    // Rows [top, top + n) of the whole text.
    std::vector<std::uint32_t> Band(int top, int n) const {
        auto from = all.begin() + std::ptrdiff_t(top) * (width - Bar);
        return {from, from + std::ptrdiff_t(n) * (width - Bar)};
    }
    bool Blank(int top) const {
        auto from = all.begin() + std::ptrdiff_t(top) * (width - Bar);
        return std::all_of(from, all.end(), [](std::uint32_t p) { return p == 0xFFFFFFu; });
    }
    void Push(HostEvent::Kind kind, int x, int y, int wheel = 0) {
        HostEvent e;
        e.kind = kind;
        e.window = hostWindow;
        e.x = x;
        e.y = y;
        e.wheel = wheel;
        host->Push(e);
        Pump();
    }
    void Press(int y) {
        Push(HostEvent::Kind::ButtonDown, width - Bar / 2, y);
        Push(HostEvent::Kind::ButtonUp, width - Bar / 2, y);
    }

    HWND viewer = 0;
    int hostWindow = 0, width = 0;
    std::vector<std::uint32_t> all;
};

TEST_F(HelpViewer, KeysAndTheWheelScrollByLinesAndPagesAndEndShowsTheLastLine) {
    ASSERT_FALSE(Blank(View)) << "the text must be taller than the view";
    Key(VK_END);
    Pump();
    const int end = help::ViewerOffset();
    ASSERT_GT(end, 0);
    EXPECT_EQ(Shown(), Band(end, View));
    EXPECT_TRUE(Blank(end + View)) << "text below the last view";
    const int page = View - Line;
    struct Step {
        const char* what;
        int vk, wheel;
        int offset; // -1: the end
    };
    const Step steps[] = {
        {"Home", VK_HOME, 0, 0},
        {"Down", VK_DOWN, 0, Line},
        {"Down", VK_DOWN, 0, 2 * Line},
        {"Up", VK_UP, 0, Line},
        {"PgDn", VK_NEXT, 0, Line + page},
        {"a notch towards you", 0, -1, 4 * Line + page},
        {"a notch away", 0, 1, Line + page},
        {"PgUp", VK_PRIOR, 0, Line},
        {"PgUp", VK_PRIOR, 0, 0},
        {"Up at the top", VK_UP, 0, 0},
        {"End", VK_END, 0, -1},
        {"Down at the end", VK_DOWN, 0, -1},
        {"PgDn at the end", VK_NEXT, 0, -1},
        {"two notches away", 0, 2, end - 6 * Line},
    };
    for (const Step& s : steps) {
        if (s.vk) {
            Key(s.vk);
            Pump();
        } else {
            Push(HostEvent::Kind::Wheel, 100, 100, s.wheel);
        }
        const int expected = s.offset < 0 ? end : s.offset;
        ASSERT_EQ(help::ViewerOffset(), expected) << s.what;
        ASSERT_EQ(Shown(), Band(expected, View)) << s.what;
    }
}

TEST_F(HelpViewer, TheBarsArrowsTroughAndThumbScrollIt) {
    Key(VK_END);
    Pump();
    const int end = help::ViewerOffset();
    Key(VK_HOME);
    Pump();
    Press(View - 1); // the lower arrow
    EXPECT_EQ(help::ViewerOffset(), Line);
    Press(1); // the upper arrow
    EXPECT_EQ(help::ViewerOffset(), 0);
    Press(View - Bar - 1); // the trough below the thumb
    EXPECT_EQ(help::ViewerOffset(), View - Line);
    Press(Bar + 1); // above it
    EXPECT_EQ(help::ViewerOffset(), 0);
    // The thumb, taken just below the upper arrow and dragged to the lower one and back.
    Push(HostEvent::Kind::ButtonDown, width - Bar / 2, Bar + 2);
    Push(HostEvent::Kind::PointerMove, width - Bar / 2, 400); // past the window: still held
    EXPECT_EQ(help::ViewerOffset(), end);
    EXPECT_EQ(Shown(), Band(end, View));
    Push(HostEvent::Kind::PointerMove, width + 50, Bar + 2);
    EXPECT_EQ(help::ViewerOffset(), 0);
    Push(HostEvent::Kind::ButtonUp, width + 50, Bar + 2);
    Push(HostEvent::Kind::PointerMove, width - Bar / 2, 150);
    EXPECT_EQ(help::ViewerOffset(), 0) << "let go, the thumb stays";
}

TEST_F(HelpViewer, ATallerWindowShowsMoreAndOneThatHoldsItAllShowsItAll) {
    Key(VK_END);
    Pump();
    const int end = help::ViewerOffset();
    // Taller by 100: the end shows from 100 higher up.
    EXPECT_EQ(Resized(View + 100), Band(end - 100, View + 100));
    EXPECT_EQ(help::ViewerOffset(), end - 100);
    EXPECT_EQ(Resized(1000), all);
    EXPECT_EQ(help::ViewerOffset(), 0);
    Key(VK_NEXT);
    Pump();
    EXPECT_EQ(help::ViewerOffset(), 0) << "nothing to scroll";
    const HostWindowSpec& asked = host->windows.at(hostWindow).request;
    EXPECT_GT(asked.minW, 0) << "the person may resize it";
    EXPECT_GT(asked.minH, 0);
}

} // namespace
