// The screen's change list and what Present hands the host.
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/user/window.h"
#include "support/fixtures.h"

#include <array>
#include <vector>

namespace {

using namespace win16;

std::array<int, 4> Box(const HostRect& r) {
    return {r.x, r.y, r.w, r.h};
}

class Screen : public testing_support::PlatformTest {
  protected:
    void SetUp() override { Start({64, 48, 0, true, true}); }
};

TEST_F(Screen, KeepsRectanglesAsNotedAndFoldsAFrameOfTooMany) {
    screen::Reset();
    screen::MarkChanged(3, 4, 1, 1);
    screen::MarkChanged(3, 4, 0, 5); // empty: not noted
    screen::MarkChanged(1, 1, 5, -2);
    screen::MarkChanged(60, 40, 10, 10); // partly past the screen: kept as it is
    ASSERT_EQ(screen::Changed().size(), 2u);
    EXPECT_EQ(Box(screen::Changed()[0]), (std::array{3, 4, 1, 1}));
    EXPECT_EQ(Box(screen::Changed()[1]), (std::array{60, 40, 10, 10}));
    screen::Forget();
    for (int i = 0; i < 1025; ++i) {
        screen::MarkChanged(i % 50, i / 50, 1, 1);
    }
    // The 1025th mark found the list full: the first 1024 became the box around them.
    ASSERT_EQ(screen::Changed().size(), 2u);
    EXPECT_EQ(Box(screen::Changed()[0]), (std::array{0, 0, 50, 21}));
    EXPECT_EQ(Box(screen::Changed()[1]), (std::array{24, 20, 1, 1}));
}

TEST_F(Screen, PresentShowsWhatChangedClippedToTheScreenAndForgetsIt) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "Saver";
    RegisterClass(&wc);
    HWND w = CreateWindowEx(WS_EX_TOPMOST, "Saver", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, 0, 0,
                            0, nullptr);
    ASSERT_NE(w, 0);
    screen::Present();
    HDC dc = GetDC(w);
    HBRUSH red = CreateSolidBrush(RGB(200, 10, 10));
    RECT inside{10, 10, 20, 14}, edge{-6, 40, 8, 60};
    FillRect(dc, &inside, red);
    FillRect(dc, &edge, red);
    screen::MarkChanged(-5, -5, 3, 3); // wholly off the screen: nothing to show
    screen::Present();
    EXPECT_TRUE(screen::Changed().empty());
    const auto& shown = host->windows.begin()->second.pixels;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool red = (x >= 10 && x < 20 && y >= 10 && y < 14) || (x < 8 && y >= 40);
            ASSERT_EQ(shown[std::size_t(y) * 64 + x], red ? 0xC80A0Au : 0u) << x << "," << y;
        }
    }
    DeleteObject(red);
    ReleaseDC(w, dc);
}

} // namespace
