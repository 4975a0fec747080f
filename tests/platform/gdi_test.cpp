// Image copies: what SetDIBitsToDevice puts where, clipped, on surfaces of bytes and of words.
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "support/fixtures.h"
#include "terrain/shade.h"

#include <vector>

namespace {

using namespace win16;

constexpr int ImageWidth = 16, ImageHeight = 12, Stride = 16;

struct Copy {
    INT destX, destY, width, height, srcX, srcY;
    UINT startScan, scanLines;
};

class ImageCopy : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        Start({64, 48, 0, false, true});
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Plain";
        RegisterClass(&wc);
        // Row r (from the bottom) of the image holds 1 + r * 16 + column: no byte is 0, black.
        for (int r = 0; r < ImageHeight; ++r) {
            for (int c = 0; c < ImageWidth; ++c) {
                bits[std::size_t(r) * Stride + c] = BYTE(1 + r * 16 + c);
            }
        }
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = ImageWidth;
        info.bmiHeader.biHeight = ImageHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 8;
        for (int i = 0; i < 256; ++i) {
            info.bmiColors[i] = WORD(i);
        }
    }

    // The grey the copy leaves at client pixel (x, y): the byte of the bits that lands there,
    // or black.
    static int Expected(const Copy& c, int x, int y) {
        int dx = x - c.destX, dy = y - c.destY;
        if (dx < 0 || dy < 0 || dx >= c.width || dy >= c.height) {
            return 0;
        }
        int column = c.srcX + dx, row = c.srcY + c.height - 1 - dy;
        if (column >= ImageWidth || row >= ImageHeight || row < int(c.startScan) ||
            row >= int(c.startScan + c.scanLines)) {
            return 0;
        }
        return 1 + (row - int(c.startScan)) * 16 + column; // the bits start at startScan
    }

    BYTE bits[Stride * ImageHeight]{};
    BITMAPINFO info{};
};

TEST_F(ImageCopy, LandsClippedToTheClientAreaOnBytesAndOnWords) {
    const Copy copies[] = {
        {0, 0, 16, 12, 0, 0, 0, 12},   {3, 2, 1, 1, 0, 0, 0, 1},  {30, 25, 16, 12, 0, 0, 0, 12},
        {-5, -3, 16, 12, 0, 0, 0, 12}, {4, 4, 9, 7, 3, 2, 0, 12}, {2, 1, 16, 10, 0, 0, 2, 5},
        {1, 1, 20, 14, 0, 0, 0, 14},   {6, 3, 5, 5, 0, 0, 0, 5},  {0, 0, 8, 8, 2, 0, 0, 8},
    };
    for (bool words : {false, true}) {
        for (const Copy& c : copies) {
            HWND w = CreateWindowEx(0, "Plain", "", WS_POPUP | WS_VISIBLE, 10, 5, 36, 27, 0, 0, 0,
                                    nullptr);
            Surface& surface = *window_manager::Find(w)->surface;
            if (words) {
                ASSERT_TRUE(surface.MakeDirect());
            }
            HDC dc = GetDC(w);
            HPALETTE grey = terrain::CreateGreyPalette();
            SelectPalette(dc, grey, FALSE);
            // Twice: the second copy takes the quick way, with everything as the first left it.
            for (int pass = 0; pass < 2; ++pass) {
                EXPECT_EQ(SetDIBitsToDevice(dc, c.destX, c.destY, c.width, c.height, c.srcX, c.srcY,
                                            c.startScan, c.scanLines, bits, &info, DIB_PAL_COLORS),
                          INT(c.scanLines));
            }
            EXPECT_EQ(surface.Indexed(), !words);
            for (int y = 0; y < 27; ++y) {
                for (int x = 0; x < 36; ++x) {
                    ASSERT_EQ(surface.Pixel(x, y), std::uint32_t(Expected(c, x, y)) * 0x010101u)
                        << (words ? "words" : "bytes") << " copy to " << c.destX << "," << c.destY
                        << " at " << x << "," << y;
                }
            }
            ReleaseDC(w, dc);
            DeleteObject(grey);
            DestroyWindow(w);
        }
    }
}

// The colour table and palette are read at each palette selection, even when a context made
// earlier already built a map for the same image.
TEST_F(ImageCopy, ColoursFollowTheTableAndPaletteSelected) {
    HWND w = CreateWindowEx(0, "Plain", "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, 0, 0, 0, nullptr);
    Surface& surface = *window_manager::Find(w)->surface;
    auto copyWith = [&](HPALETTE palette) {
        HDC dc = GetDC(w);
        SelectPalette(dc, palette, FALSE);
        SetDIBitsToDevice(dc, 0, 0, 1, 1, 0, 0, 0, 1, bits, &info, DIB_PAL_COLORS);
        ReleaseDC(w, dc);
        return surface.Pixel(0, 0);
    };
    // bits[0] is 1: the pixel shows palette entry bmiColors[1].
    HPALETTE grey = terrain::CreateGreyPalette();
    EXPECT_EQ(copyWith(grey), 0x010101u);
    EXPECT_EQ(copyWith(grey), 0x010101u);
    info.bmiColors[1] = 200;
    EXPECT_EQ(copyWith(grey), 0xC8C8C8u) << "a changed table";
    LOGPALETTE reds{0x300, 256, {}};
    for (int i = 0; i < 256; ++i) {
        reds.palPalEntry[i] = {BYTE(i), 0, 0, 0};
    }
    HPALETTE red = CreatePalette(&reds);
    EXPECT_EQ(copyWith(red), 0xC80000u) << "another palette";
    DeleteObject(red);
    reds.palPalEntry[200] = {0, 0, 99, 0};
    HPALETTE blue = CreatePalette(&reds); // most likely in the slot the red one left
    EXPECT_EQ(copyWith(blue), 0x000063u) << "a palette made anew";
    DeleteObject(blue);
    DeleteObject(grey);
}

TEST_F(ImageCopy, RefusesWhatItCannotShow) {
    HWND w = CreateWindowEx(0, "Plain", "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, 0, 0, 0, nullptr);
    HDC dc = GetDC(w);
    BITMAPINFO topDown = info, wide = info;
    topDown.bmiHeader.biHeight = -ImageHeight;
    wide.bmiHeader.biBitCount = 24;
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, bits, &topDown, DIB_PAL_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, bits, &wide, DIB_PAL_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, bits, &info, 0), 0);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 0, 4, 0, 0, 0, 4, bits, &info, DIB_PAL_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(HDC(0x7777), 0, 0, 4, 4, 0, 0, 0, 4, bits, &info, DIB_PAL_COLORS),
              0);
    // A header changed after a copy that went through is checked again, not taken as it was.
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, bits, &info, DIB_PAL_COLORS), 4);
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, bits, &info, DIB_PAL_COLORS), 0);
    ReleaseDC(w, dc);
}

} // namespace
