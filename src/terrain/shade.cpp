// Each pixel's grey depends only on the height step to its right-hand neighbour.
#include "terrain/shade.h"

#include "platform/gdi/gdi.h"
#include "platform/user/window.h"
#include "terrain/terrain_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace terrain {

using namespace win16;

namespace {

// The grey of the pixel over cell c: the slope to its right-hand neighbour, clamped.
BYTE ShadeOf(const WORD* c) {
    int d = int(c[1]) - int(c[0]);
    return Terrain.ShadeTable[std::clamp(d, -ShadeSlopeLimit, ShadeSlopeLimit) + ShadeSlopeLimit];
}

#if defined(__SSE2__)
// Eight slopes at once, clamped without leaving 16 bits: the rise and the fall, each saturated
// at zero and capped at the limit, give the table index limit + rise - fall.
void ShadeEight(const WORD* cells, BYTE* line) {
    const __m128i limit = _mm_set1_epi16(ShadeSlopeLimit);
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
    __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 1));
    __m128i rise = _mm_subs_epu16(right, here), fall = _mm_subs_epu16(here, right);
    rise = _mm_sub_epi16(rise, _mm_subs_epu16(rise, limit));
    fall = _mm_sub_epi16(fall, _mm_subs_epu16(fall, limit));
    __m128i index = _mm_sub_epi16(_mm_add_epi16(limit, rise), fall);
    line[0] = Terrain.ShadeTable[_mm_extract_epi16(index, 0)];
    line[1] = Terrain.ShadeTable[_mm_extract_epi16(index, 1)];
    line[2] = Terrain.ShadeTable[_mm_extract_epi16(index, 2)];
    line[3] = Terrain.ShadeTable[_mm_extract_epi16(index, 3)];
    line[4] = Terrain.ShadeTable[_mm_extract_epi16(index, 4)];
    line[5] = Terrain.ShadeTable[_mm_extract_epi16(index, 5)];
    line[6] = Terrain.ShadeTable[_mm_extract_epi16(index, 6)];
    line[7] = Terrain.ShadeTable[_mm_extract_epi16(index, 7)];
}
#endif

// Shades w pixels from the cells under them and their right-hand neighbours.
void ShadeRow(const WORD* cells, BYTE* line, int w) {
    int i = 0;
#if defined(__SSE2__)
    if (w >= 8) {
        for (; i + 8 <= w; i += 8) {
            ShadeEight(cells + i, line + i);
        }
        if (i < w) {
            ShadeEight(cells + w - 8, line + w - 8); // the last eight again, ending at w
        }
        return;
    }
#endif
    for (; i < w; ++i) {
        line[i] = ShadeOf(cells + i);
    }
}

} // namespace

void BuildShadeTable() {
    constexpr double HalfPi = 1.5707963267948966;
    for (int d = -ShadeSlopeLimit; d <= ShadeSlopeLimit; ++d) {
        double s = std::sin(HalfPi * std::abs(d) / double(ShadeSlopeLimit));
        double lift = 127.0 * std::pow(s, 0.4);
        double v = d <= 0 ? 128.0 - lift : 128.0 + lift;
        Terrain.ShadeTable[d + ShadeSlopeLimit] = BYTE(int(v));
    }
}

HPALETTE CreateGreyPalette() {
    LOGPALETTE description{};
    description.palVersion = 0x300;
    description.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        description.palPalEntry[i] = {BYTE(i), BYTE(i), BYTE(i), PC_NOCOLLAPSE};
    }
    return CreatePalette(&description);
}

void FillFrameImageInfo(BITMAPINFO& info) {
    BITMAPINFOHEADER& h = info.bmiHeader;
    h.biSize = 40;
    h.biWidth = FrameImageSide;
    h.biHeight = FrameImageSide;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(FrameImageStride) * FrameImageSide;
    h.biXPelsPerMeter = 1000;
    h.biYPelsPerMeter = 1000;
    h.biClrUsed = 256;
    h.biClrImportant = 256;
    for (int i = 0; i < 256; ++i) {
        info.bmiColors[i] = WORD(i);
    }
}

void RenderRect(HDC dc, INT x, INT y, INT rx, INT ry) {
    if (rx == 0 && ry == 0) {
        // A small impact, nearly every one: the one pixel, without the loops.
        Terrain.frame[0] = ShadeOf(&Cell(x, y));
        SetDIBitsToDevice(dc, x, y, 1, 1, 0, 0, 0, 1, Terrain.frame, &Terrain.FrameImageInfo,
                          DIB_PAL_COLORS);
        return;
    }
    int top = std::max(y - ry, 0), bottom = std::min(y + ry, Terrain.FieldHeight - 1);
    int left = std::max(x - rx, 0), right = std::min(x + rx, Terrain.FieldWidth - 1);
    int n = bottom - top + 1, w = right - left + 1;
    const std::ptrdiff_t stride = Terrain.FieldWidth + 1;
    const WORD* cells = Terrain.heights + top * stride + left;
    BYTE* line = Terrain.frame + std::ptrdiff_t(n - 1) * FrameImageStride; // the top row
    for (int row = 0; row < n; ++row, cells += stride, line -= FrameImageStride) {
        ShadeRow(cells, line, w);
    }
    SetDIBitsToDevice(dc, INT(left), INT(top), INT(w), INT(n), 0, 0, 0, UINT(n), Terrain.frame,
                      &Terrain.FrameImageInfo, DIB_PAL_COLORS);
}

void GreyClear(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    HBRUSH grey = CreateSolidBrush(RGB(PlainLevel, PlainLevel, PlainLevel));
    FillRect(dc, &client, grey);
    DeleteObject(grey);
}

} // namespace terrain
