// Surfaces keep a byte a pixel while their colours fit a palette, and show what words would.
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "support/fixtures.h"
#include "terrain/shade.h"

#include <functional>
#include <vector>

namespace {

using namespace win16;

// Checks that a surface storing palette indexes shows the same pixels as one storing colour words.
// The first test runs each Drawing on two windows side by side, one of them turned to words
// beforehand, and compares what the screen composes from them. The other tests work on a Surface
// directly and cover the pixels that PutIndexSoon holds back, what Resize resets and when Uniform
// can vouch for a single colour. Draw supplies the device context, so a Drawing goes through the
// ordinary GDI calls.
struct Drawing {
    const char* name;
    std::function<void(HDC)> draw;
    bool staysIndexed;
};

void FillWith(HDC dc, int x, int y, int w, int h, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    RECT r{INT(x), INT(y), INT(x + w), INT(y + h)};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Pixels in `count` colours, none of them black, one pixel each along the rows.
void DistinctColours(HDC dc, int count) {
    // Red takes the low byte of i and green the bits above it, so 255 gives (255, 40, 200) and 256
    // gives (0, 41, 200), which differs from the (0, 40, 200) of 0. Pixel 40 lands in column 8 of
    // row 1.
    for (int i = 0; i < count; ++i) {
        FillWith(dc, i % 32, i / 32, 1, 1, RGB(i & 0xFF, 40 + (i >> 8), 200));
    }
}

// Every byte value through the grey palette, as the terrain draws, over a grey clear.
void GreyImage(HDC dc) {
    FillWith(dc, 0, 0, 32, 48, RGB(127, 127, 127));
    static BITMAPINFO info{};
    terrain::FillFrameImageInfo(info);
    std::vector<BYTE> bits(std::size_t(terrain::FrameImageStride) * terrain::FrameImageSide);
    // The 256 values fill a 16 by 16 square in one corner of the image: 35 goes to row 2, column
    // 3. The rest of the buffer is not drawn.
    for (int i = 0; i < 256; ++i) {
        bits[std::size_t(i / 16) * terrain::FrameImageStride + i % 16] = BYTE(i);
    }
    HPALETTE grey = terrain::CreateGreyPalette();
    // With DIB_PAL_COLORS the image's colour table holds indexes into the selected palette, so the
    // grey one has to be selected and realized before the pixels are sent. The old palette goes
    // back in before the grey one is deleted, because an object still selected must not be
    // destroyed.
    HPALETTE kept = SelectPalette(dc, grey, FALSE);
    RealizePalette(dc);
    SetDIBitsToDevice(dc, 3, 5, 16, 16, 0, 0, 0, 16, bits.data(), &info, DIB_PAL_COLORS);
    SelectPalette(dc, kept, FALSE);
    DeleteObject(grey);
}

void WhiteTextOnBlack(HDC dc) {
    FillWith(dc, 0, 0, 32, 48, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOut(dc, 2, 7, "Hi", 2);
}

class Surfaces : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        Start({64, 48, 0, false, true});
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Plain";
        RegisterClass(&wc);
    }
    HWND Make(int x) {
        return CreateWindowEx(0, "Plain", "", WS_POPUP | WS_VISIBLE, INT(x), 0, 32, 48, 0, 0, 0,
                              nullptr);
    }
    Surface& SurfaceOf(HWND w) { return *window_manager::Find(w)->surface; }
    void Draw(HWND w, const Drawing& d) {
        HDC dc = GetDC(w);
        d.draw(dc);
        ReleaseDC(w, dc);
    }
};

TEST_F(Surfaces, ShowTheSameAsWordsWhetherOrNotTheyStayIndexed) {
    // A fresh surface is black, and that black takes one of the 256 palette entries. So 255
    // further colours fit and 256 do not. The last drawing fills the palette with greys first, so
    // the red forces pixels already stored as indexes to be converted.
    const Drawing drawings[] = {
        {"a grey clear and every grey of the terrain's image", GreyImage, true},
        {"256 colours, black included", [](HDC dc) { DistinctColours(dc, 255); }, true},
        {"a 257th colour", [](HDC dc) { DistinctColours(dc, 256); }, false},
        {"text, which the host blends in words", WhiteTextOnBlack, false},
        {"every grey, then a colour beyond them",
         [](HDC dc) {
             GreyImage(dc);
             FillWith(dc, 30, 40, 2, 2, RGB(255, 0, 0));
         },
         false},
    };
    for (const Drawing& d : drawings) {
        HWND indexed = Make(0), words = Make(32);
        // The switch comes before any drawing, so this window never stores the drawing as indexes.
        ASSERT_TRUE(SurfaceOf(words).MakeDirect());
        Draw(indexed, d);
        Draw(words, d);
        EXPECT_EQ(SurfaceOf(indexed).Indexed(), d.staysIndexed) << d.name;
        std::vector<std::uint32_t> left(32 * 48), right(32 * 48);
        screen::Compose(0, 0, 32, 48, left.data(), 32);
        screen::Compose(32, 0, 32, 48, right.data(), 32);
        EXPECT_EQ(left, right) << d.name;
        // Two windows left black would compare equal as well, so an empty result has to be ruled
        // out.
        EXPECT_NE(left, std::vector<std::uint32_t>(32 * 48, 0u)) << d.name;
        DestroyWindow(indexed);
        DestroyWindow(words);
    }
}

// Pixels set soon are stored a few writes later; whatever looks at or draws into the surface
// meanwhile must see them, in the order they were set.
TEST_F(Surfaces, PixelsSetSoonAreThereForWhateverComesNext) {
    struct Step {
        const char* what;
        std::function<void(Surface&)> then;
        std::vector<std::pair<int, std::uint32_t>> expected; // column of row 2, its colour
    };
    // In the last step the waiting pixels must land before the row is handed out. Stored any
    // later, the grey for column 5 would overwrite the 0 written through the pointer.
    const Step steps[] = {
        {"reading", [](Surface&) {}, {{0, 0x101010}, {1, 0x202020}, {5, 0x303030}}},
        {"a fill over one of them",
         [](Surface& s) { s.Fill(1, 2, 2, 3, 0x0000FF); },
         {{0, 0x101010}, {1, 0x0000FF}, {5, 0x303030}}},
        {"turning to words",
         [](Surface& s) { ASSERT_TRUE(s.MakeDirect()); },
         {{0, 0x101010}, {1, 0x202020}, {5, 0x303030}}},
        {"a row handed out and written",
         [](Surface& s) { s.IndexRow(2)[5] = 0; },
         {{0, 0x101010}, {1, 0x202020}, {5, 0}}},
    };
    for (const Step& step : steps) {
        HWND w = Make(0);
        Surface& s = SurfaceOf(w);
        const int grey1 = s.IndexOf(0x101010), grey2 = s.IndexOf(0x202020);
        const int grey3 = s.IndexOf(0x303030);
        s.PutIndexSoon(1, 2, std::uint8_t(grey3)); // overwritten below: the later one wins
        s.PutIndexSoon(0, 2, std::uint8_t(grey1));
        s.PutIndexSoon(1, 2, std::uint8_t(grey2));
        s.PutIndexSoon(5, 2, std::uint8_t(grey3));
        step.then(s);
        for (auto [x, colour] : step.expected) {
            EXPECT_EQ(s.Pixel(x, 2), colour) << step.what << ", column " << x;
        }
        DestroyWindow(w);
    }
}

TEST_F(Surfaces, ManyPixelsSetSoonAllLandAndAResizeDropsThoseWaiting) {
    HWND w = Make(0);
    Surface& s = SurfaceOf(w);
    const int white = s.IndexOf(0xFFFFFF);
    // The pixels fill rows 0 to 2 and four columns of row 3, the last being column 3 of row 3.
    for (int i = 0; i < 100; ++i) {
        s.PutIndexSoon(i % 32, i / 32, std::uint8_t(white));
    }
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(s.Pixel(i % 32, i / 32), 0xFFFFFFu) << i;
    }
    // That pixel is white already and is now waiting to be set white again. Black after the resize
    // therefore shows that both the stored and the waiting one are gone, although the size is the
    // same.
    s.PutIndexSoon(3, 3, std::uint8_t(white));
    ASSERT_TRUE(s.Resize(32, 48)); // a new block: the waiting pixel belonged to the old one
    EXPECT_EQ(s.Pixel(3, 3), 0u);
}

TEST_F(Surfaces, ResizeStartsBlackAndIndexedAgain) {
    HWND w = Make(0);
    Draw(w, {"text", WhiteTextOnBlack, false});
    ASSERT_FALSE(SurfaceOf(w).Indexed());
    // The number has to change with the resize, so that a holder of the old one can tell that the
    // pixels were replaced.
    unsigned before = SurfaceOf(w).Generation();
    ASSERT_TRUE(SurfaceOf(w).Resize(10, 6));
    EXPECT_TRUE(SurfaceOf(w).Indexed());
    EXPECT_NE(SurfaceOf(w).Generation(), before);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(SurfaceOf(w).Pixel(x, y), 0u);
        }
    }
}

TEST_F(Surfaces, KnowsWhileItIsOneColour) {
    HWND w = Make(0);
    Surface& s = SurfaceOf(w);
    // A fresh surface reports 0, so starting from 1 shows whether Uniform really wrote the colour.
    std::uint32_t rgb = 1;
    struct Step {
        const char* what;
        std::function<void()> draw;
        bool uniform;
        std::uint32_t rgb;
    };
    const int grey = s.IndexOf(0x7F7F7F);
    // The steps share one surface and run in order, each starting from the state the last one
    // left. Uniform may say no although the pixels are equal: a single grey pixel set on an
    // all-grey surface already ends it, while a partial fill in the same colour does not. Filling
    // the whole surface or resizing it makes the answer yes again, and the fill may reach past the
    // edges.
    const Step steps[] = {
        {"fresh", [] {}, true, 0},
        {"all grey", [&] { s.Fill(-5, -5, 100, 100, 0x7F7F7F); }, true, 0x7F7F7F},
        {"part grey", [&] { s.Fill(2, 2, 5, 5, 0x7F7F7F); }, true, 0x7F7F7F},
        {"one pixel soon", [&] { s.PutIndexSoon(1, 1, std::uint8_t(grey)); }, false, 0},
        {"all white", [&] { s.Fill(0, 0, s.Width(), s.Height(), 0xFFFFFF); }, true, 0xFFFFFF},
        {"part black", [&] { s.Fill(0, 0, 1, 1, 0); }, false, 0},
        {"all white again", [&] { s.Fill(0, 0, s.Width(), s.Height(), 0xFFFFFF); }, true, 0xFFFFFF},
        {"a row written", [&] { s.IndexRow(3)[0] = 0; }, false, 0},
        {"resized", [&] { s.Resize(8, 8); }, true, 0},
        {"text",
         [&] {
             Draw(w, {"text", WhiteTextOnBlack, false});
         },
         false, 0},
    };
    for (const Step& step : steps) {
        step.draw();
        EXPECT_EQ(s.Uniform(rgb), step.uniform) << step.what;
        // The colour means something only when the surface is uniform, so it is not compared
        // otherwise.
        if (step.uniform) {
            EXPECT_EQ(rgb, step.rgb) << step.what;
        }
    }
}

} // namespace
