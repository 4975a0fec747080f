// Shading: the slope table, the palette and bitmap header, and what RenderRect puts on screen.
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/kernel/global_memory.h"
#include "platform/user/window.h"
#include "support/fixtures.h"
#include "terrain/shade.h"
#include "terrain/terrain.h"

#include <algorithm>
#include <iterator>

namespace {

using terrain::Cell;
using terrain::Terrain;
using namespace win16;

TEST(ShadeTable, TellingEntries) {
    terrain::BuildShadeTable();
    // Slopes are limited to -52 ... 52 and stored at d + 52, so -52 is entry 0, level ground entry
    // 52 and 52 entry 104.
    const std::pair<int, int> entries[] = {{-52, 1},  {-40, 4},  {-26, 17}, {-13, 41}, {-5, 68},
                                           {-1, 96},  {0, 128},  {1, 159},  {5, 187},  {13, 214},
                                           {26, 238}, {40, 251}, {52, 255}};
    for (auto [d, v] : entries) {
        EXPECT_EQ(Terrain.ShadeTable[d + 52], v) << "slope " << d;
    }
    // No slope shades to 0, so in the rendering tests a pixel of 0 is one that was not drawn.
    for (BYTE v : Terrain.ShadeTable) {
        EXPECT_GE(v, 1);
    }
    // The table lives in shared state, so it is cleared for the tests that follow.
    terrain::Terrain = {};
}

TEST(FrameImageInfo, HeaderFields) {
    BITMAPINFO info{};
    terrain::FillFrameImageInfo(info);
    const BITMAPINFOHEADER& h = info.bmiHeader;
    // 200 x 200 pixels of one byte make 40000 bytes; a width divisible by four needs no padding.
    // The positive height means that the rows are stored from the bottom up.
    const std::pair<long, long> fields[] = {
        {h.biSize, 40},         {h.biWidth, 200},          {h.biHeight, 200},
        {h.biPlanes, 1},        {h.biBitCount, 8},         {h.biCompression, 0},
        {h.biSizeImage, 40000}, {h.biXPelsPerMeter, 1000}, {h.biYPelsPerMeter, 1000},
        {h.biClrUsed, 256},     {h.biClrImportant, 256}};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_EQ(fields[i].first, fields[i].second) << "field " << i;
    }
    // With DIB_PAL_COLORS the colour table holds indices into the selected palette instead of
    // colours, and here each entry refers to itself.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(info.bmiColors[i], i);
    }
}

// Calls the drawing functions directly on a 30 x 20 window and reads the result back from the
// screen. SetUp therefore does a tick's preparation itself: it builds the shade table, selects and
// realizes the grey palette, and pins both the field and the frame image. TearDown undoes this
// before the terrain is destroyed.
class Render : public testing_support::PlatformTest {
  protected:
    void SetUp() override {
        Start({30, 20, 0, false, true});
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Plain";
        RegisterClass(&wc);
        window =
            CreateWindowEx(0, "Plain", "", WS_POPUP | WS_VISIBLE, 0, 0, 30, 20, 0, 0, 0, nullptr);
        ASSERT_EQ(terrain::TerrainCreate(), 1);
        terrain::BuildShadeTable();
        dc = GetDC(window);
        SelectPalette(dc, Terrain.GreyPalette, FALSE);
        RealizePalette(dc);
        Terrain.heights = static_cast<WORD*>(GlobalLock(Terrain.HeightField));
        Terrain.frame = static_cast<BYTE*>(GlobalLock(Terrain.FrameImage));
        // Drops the changes recorded while the window was set up, so that Changed() lists only
        // what a test draws.
        screen::Reset();
    }
    void TearDown() override {
        GlobalUnlock(Terrain.HeightField);
        GlobalUnlock(Terrain.FrameImage);
        // The DC goes back before TerrainDestroy deletes the palette that is selected into it.
        ReleaseDC(window, dc);
        terrain::TerrainDestroy();
    }
    int Grey(int x, int y) {
        std::uint32_t p = screen::PixelAt(x, y);
        // Multiplying by 0x010101 copies the low byte into all three channels: 0x80 becomes
        // 0x808080.
        EXPECT_EQ(p, (p & 0xFF) * 0x010101u) << "not grey at " << x << "," << y;
        return int(p & 0xFF);
    }
    HWND window = 0;
    HDC dc = 0;
};

TEST_F(Render, EveryPaletteIndexShowsAsItsGreyLevel) {
    for (int i = 0; i < 256; ++i) {
        Terrain.frame[i % 16 + (i / 16) * terrain::FrameImageStride] = BYTE(i);
    }
    // Memory row 0 is the bottom line: a 16 x 16 image at (0, 0) shows row 15 at the top.
    SetDIBitsToDevice(dc, 0, 0, 16, 16, 0, 0, 0, 16, Terrain.frame, &Terrain.FrameImageInfo,
                      DIB_PAL_COLORS);
    for (int i = 0; i < 256; ++i) {
        // Index 17 is stored in column 1 of memory row 1 and so must show at (1, 14).
        EXPECT_EQ(Grey(i % 16, 15 - i / 16), i);
    }
}

TEST_F(Render, FlatFieldShadesTo128AndASmallImpactRedrawsOnePixel) {
    // The last two arguments are half extents, so 0 and 0 draw the single pixel at the centre. Its
    // right neighbour is the sentinel at 32767, which makes the slope 0 and the shade 128.
    terrain::RenderRect(dc, 29, 19, 0, 0);
    ASSERT_EQ(screen::Changed().size(), 1u);
    HostRect r = screen::Changed()[0];
    EXPECT_EQ((std::array{r.x, r.y, r.w, r.h}), (std::array{29, 19, 1, 1}));
    EXPECT_EQ(Grey(29, 19), 128);
    EXPECT_EQ(Grey(28, 19), 0);
}

TEST_F(Render, SlopesToTheRightNeighbourAndTheSentinel) {
    struct Case {
        int column;
        WORD cell, right;
        int grey;
    };
    // The last column's neighbour is the sentinel at 32767.
    const Case cases[] = {{3, 32767, 32767 + 52, 255}, {3, 32767, 32767 + 400, 255},
                          {3, 32767, 32767 - 60, 1},   {3, 32767, 32767 - 1, 96},
                          {29, 32767 - 5, 0, 187},     {29, 32767 + 13, 0, 41}};
    for (const Case& c : cases) {
        Cell(c.column, 5) = c.cell;
        // In column 29 the next cell is the sentinel, which must stay as it is; those cases leave
        // their right value unused. A cell of 32762 there has slope 5 and shade 187.
        if (c.column < 29) {
            Cell(c.column + 1, 5) = c.right;
        }
        terrain::RenderRect(dc, INT(c.column), 5, 0, 0);
        EXPECT_EQ(Grey(c.column, 5), c.grey) << c.column << " " << c.cell << " " << c.right;
    }
}

// Wide rows are shaded eight pixels at a time; every slope, the steepest and the sentinel's
// included, must shade as the one-pixel rule says.
TEST_F(Render, WideRowsShadeEachPixelByTheRule) {
    const WORD heights[] = {1000,  64000, 1000,  1052,  1000,  32767, 32715, 32767, 32768, 32767,
                            40000, 39948, 39947, 39999, 40052, 40105, 64000, 63948, 1000,  1001};
    for (int row = 0; row < 20; ++row) {
        for (int col = 0; col < 30; ++col) {
            // Neighbours are three entries apart in a list of 20, so a row of 30 columns meets
            // every entry, and each row starts seven entries further on. In row 1, columns 18 and
            // 19 hold 64000 and 1000, a slope of -63000 that does not fit in a signed 16-bit
            // number.
            Cell(col, row) = heights[std::size_t(row * 7 + col * 3) % std::size(heights)];
        }
    }
    terrain::RenderRect(dc, 15, 10, 15, 9); // every column, rows 1 ... 19
    for (int row = 1; row < 20; ++row) {
        for (int col = 0; col < 30; ++col) {
            int right = col < 29 ? Cell(col + 1, row) : 32767;
            int d = std::clamp(right - int(Cell(col, row)), -52, 52);
            ASSERT_EQ(Grey(col, row), Terrain.ShadeTable[d + 52]) << col << "," << row;
        }
    }
}

TEST_F(Render, RectangleClippedAtTheTopLeftStartsAtZeroWithRowZeroAtTheBottom) {
    for (int row = 0; row < 20; ++row) {
        Cell(1, row) = WORD(32767 - row); // slope -row at column 0, +row at column 1
    }
    terrain::RenderRect(dc, 1, 2, 3, 3); // asks for columns -2 ... 4 and rows -1 ... 5
    HostRect r = screen::Changed().at(0);
    EXPECT_EQ((std::array{r.x, r.y, r.w, r.h}), (std::array{0, 0, 5, 6}));
    // Memory row 0 holds the bottom field row (5), memory row 5 the top one (0).
    EXPECT_EQ(Terrain.frame[0], Terrain.ShadeTable[52 - 5]);
    // The clipped image is packed from the start of the frame, so the top of six rows is memory
    // row 5. Field row 0 is level there.
    EXPECT_EQ(Terrain.frame[5 * terrain::FrameImageStride], Terrain.ShadeTable[52]);
    for (int row = 0; row <= 5; ++row) {
        EXPECT_EQ(Grey(0, row), Terrain.ShadeTable[52 - row]) << row;
        EXPECT_EQ(Grey(1, row), Terrain.ShadeTable[52 + row]) << row;
    }
    // Row 6 lies just below the rectangle and must stay undrawn.
    EXPECT_EQ(Grey(0, 6), 0);
}

TEST_F(Render, GreyClearFillsTheClientAreaAndReleasesItsBrush) {
    int objects = gdi::LiveObjects();
    terrain::GreyClear(window, dc);
    // An equal count shows that the brush made for the clear was deleted again.
    EXPECT_EQ(gdi::LiveObjects(), objects);
    // The clear is grey level 127, one below the 128 of shaded level ground.
    EXPECT_EQ(screen::PixelAt(0, 0), 0x7F7F7Fu);
    EXPECT_EQ(screen::PixelAt(29, 19), 0x7F7F7Fu);
}

} // namespace
