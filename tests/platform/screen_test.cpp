// The screen's change list and what Present hands the host.
#include "host/headless/headless_host.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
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

// A screen large enough for fills that the host shows as one colour.
class ScreenFills : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        Start(options);
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Saver";
        RegisterClass(&wc);
        saver = CreateWindowEx(WS_EX_TOPMOST, "Saver", "", WS_POPUP | WS_VISIBLE, 0, 0, 128, 96, 0,
                               0, 0, nullptr);
        ASSERT_NE(saver, 0);
    }
    std::vector<host::HeadlessHost::Shown>& Shown() { return host->windows.begin()->second.shown; }
    void Fill(HWND w, RECT r, COLORREF color) {
        HDC dc = GetDC(w);
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        ReleaseDC(w, dc);
    }
    // Every pixel the host holds is the composed screen's.
    void ExpectShownIsComposed() {
        const auto& pixels = host->windows.begin()->second.pixels;
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 128; ++x) {
                ASSERT_EQ(pixels[std::size_t(y) * 128 + x], screen::PixelAt(x, y)) << x << "," << y;
            }
        }
    }
    HWND saver = 0;
    host::HeadlessHost::Options options{128, 96, 0, true, true};
};

TEST_F(ScreenFills, AFreshWindowAndALargeFillGoAsOneColourAndWhatTheFillCoversIsNotSent) {
    screen::Present();
    ASSERT_FALSE(Shown().empty());
    for (const auto& s : Shown()) { // the new window, black all over
        EXPECT_TRUE(s.fill);
        EXPECT_EQ(Box(s.rect), (std::array{0, 0, 128, 96}));
        EXPECT_EQ(s.rgb, 0u);
    }
    Shown().clear();
    Fill(saver, {10, 10, 20, 14}, RGB(200, 10, 10));  // small: pixels, but covered by the next
    Fill(saver, {0, 0, 128, 96}, RGB(127, 127, 127)); // the grey plain
    Fill(saver, {30, 30, 33, 31}, RGB(10, 10, 200));  // drawn on it afterwards
    screen::Present();
    ASSERT_EQ(Shown().size(), 2u);
    EXPECT_TRUE(Shown()[0].fill);
    EXPECT_EQ(Box(Shown()[0].rect), (std::array{0, 0, 128, 96}));
    EXPECT_EQ(Shown()[0].rgb, 0x7F7F7Fu);
    EXPECT_FALSE(Shown()[1].fill);
    EXPECT_EQ(Box(Shown()[1].rect), (std::array{30, 30, 3, 1}));
    ExpectShownIsComposed();
}

TEST_F(ScreenFills, AFillOrALargeChangeWhereAnotherWindowLiesAboveGoesAsPixels) {
    // Owned by the saver's window, as the password prompt is, so above it.
    HWND above =
        CreateWindowEx(0, "Saver", "", WS_POPUP | WS_VISIBLE, 20, 20, 40, 30, saver, 0, 0, nullptr);
    ASSERT_NE(above, 0);
    Fill(above, {0, 0, 40, 30}, RGB(255, 255, 255));
    screen::Present();
    Shown().clear();
    Fill(saver, {0, 0, 128, 96}, RGB(127, 127, 127));
    screen::MarkChanged(0, 0, 128, 96); // as an exposure would
    screen::Present();
    ASSERT_FALSE(Shown().empty());
    for (const auto& s : Shown()) {
        EXPECT_FALSE(s.fill) << s.rect.x << "," << s.rect.y << " " << s.rect.w << "x" << s.rect.h;
    }
    ExpectShownIsComposed();
    EXPECT_EQ(screen::PixelAt(30, 30), 0xFFFFFFu);
}

TEST_F(ScreenFills, ALargeChangeOverDrawnPixelsGoesAsPixelsAndAFrameOfTooManyFoldsTheFillsIn) {
    Fill(saver, {0, 0, 128, 96}, RGB(127, 127, 127));
    Fill(saver, {5, 5, 6, 6}, RGB(1, 2, 3));
    screen::Present();
    Shown().clear();
    screen::MarkChanged(0, 0, 128, 96);
    screen::Present();
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_FALSE(Shown()[0].fill);
    Shown().clear();
    Fill(saver, {0, 0, 128, 96}, RGB(50, 50, 50));
    for (int i = 0; i < 1025; ++i) {
        INT x = INT(i % 128), y = INT(i / 128);
        Fill(saver, {x, y, INT(x + 1), INT(y + 1)}, RGB(90, 90, 90));
    }
    // The 1025th mark found the list full: everything before, the fill too, is one rectangle.
    ASSERT_EQ(screen::Changed().size(), 2u);
    EXPECT_EQ(Box(screen::Changed()[0]), (std::array{0, 0, 128, 96}));
    screen::Present();
    ExpectShownIsComposed();
}

// The saver's window keeps its greys in memory the host lent, which no other window writes.
class SharedGreys : public ScreenFills {
  protected:
    void SetUp() override {
        options.sharedGreys = true;
        ScreenFills::SetUp();
    }
    std::uint8_t Lent(int x, int y) { return host->windows.begin()->second.greys[y * 128 + x]; }
};

TEST_F(SharedGreys, TheSaversPixelsAreInTheLentMemoryAndAWindowAboveNeverLandsThere) {
    ASSERT_EQ(host->windows.begin()->second.greys.size(), std::size_t(128 * 96));
    Fill(saver, {0, 0, 128, 96}, RGB(127, 127, 127));
    Fill(saver, {5, 5, 8, 6}, RGB(200, 200, 200));
    EXPECT_EQ(Lent(6, 5), 200);
    EXPECT_EQ(Lent(40, 40), 127);
    // A pixel stored a little later, as an impact's is, has landed when the host shows it.
    Surface& surface = *window_manager::Find(saver)->surface;
    surface.PutIndexSoon(70, 70, std::uint8_t(surface.IndexOf(0x404040)));
    screen::MarkChanged(70, 70, 1, 1);
    screen::Present();
    EXPECT_EQ(Lent(70, 70), 0x40);
    ExpectShownIsComposed();
    HWND above =
        CreateWindowEx(0, "Saver", "", WS_POPUP | WS_VISIBLE, 20, 20, 40, 30, saver, 0, 0, nullptr);
    Fill(above, {0, 0, 40, 30}, RGB(255, 255, 255));
    screen::MarkChanged(0, 0, 128, 96);
    screen::MarkChanged(2, 2, 3, 3);
    screen::Present();
    EXPECT_EQ(Lent(30, 30), 127) << "the window above was written into the saver's pixels";
    ExpectShownIsComposed();
    // What meets the window above goes composed; what is the saver's alone, from its greys.
    for (const auto& s : Shown()) {
        const bool meets =
            s.rect.x < 60 && s.rect.x + s.rect.w > 20 && s.rect.y < 50 && s.rect.y + s.rect.h > 20;
        EXPECT_EQ(s.grey, !meets && !s.fill) << Box(s.rect)[0] << "," << Box(s.rect)[1];
    }
    ASSERT_FALSE(Shown().empty());
    Fill(saver, {50, 50, 52, 52}, RGB(200, 10, 10)); // a colour: the pixels leave for words
    EXPECT_EQ(screen::PixelAt(51, 51), 0xC80A0Au);
    EXPECT_EQ(screen::PixelAt(6, 5), 0xC8C8C8u);
    screen::Present();
    ExpectShownIsComposed();
}

TEST_F(SharedGreys, AHiddenSaverKeepsItsPixelsWhenTheHostTakesItsMemoryBack) {
    Surface& surface = *window_manager::Find(saver)->surface;
    Fill(saver, {0, 0, 128, 96}, RGB(127, 127, 127));
    ShowWindow(saver, SW_HIDE);
    EXPECT_TRUE(host->windows.empty());
    EXPECT_EQ(surface.SharedGreys(), nullptr) << "the pixels are still in the memory given back";
    Fill(saver, {5, 5, 8, 6}, RGB(200, 200, 200)); // drawn while the host has no memory lent
    ShowWindow(saver, SW_SHOW);
    ASSERT_EQ(host->windows.size(), 1u);
    EXPECT_EQ(surface.SharedGreys(), host->windows.begin()->second.greys.data());
    screen::MarkChanged(0, 0, 128, 96);
    screen::Present();
    EXPECT_EQ(Lent(6, 5), 200);
    EXPECT_EQ(Lent(40, 40), 127);
    ExpectShownIsComposed();
}

} // namespace
