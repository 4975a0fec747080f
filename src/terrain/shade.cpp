// Each pixel's grey depends only on the height step to its right-hand neighbour.
#include "terrain/shade.h"

#include "platform/gdi/gdi.h"
#include "platform/user/window.h"
#include "terrain/terrain_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace terrain {

using namespace win16;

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
    int top = std::max(y - ry, 0), bottom = std::min(y + ry, Terrain.FieldHeight - 1);
    int left = std::max(x - rx, 0), right = std::min(x + rx, Terrain.FieldWidth - 1);
    int n = bottom - top + 1, w = right - left + 1;
    const BYTE* shade = Terrain.ShadeTable + ShadeSlopeLimit;
    for (int row = top; row <= bottom; ++row) {
        const WORD* cells = &Cell(left, row);
        BYTE* line = Terrain.frame + std::size_t(bottom - row) * FrameImageStride;
        for (int i = 0; i < w; ++i) {
            int d = int(cells[i + 1]) - int(cells[i]);
            line[i] = shade[std::clamp(d, -ShadeSlopeLimit, ShadeSlopeLimit)];
        }
    }
    SetDIBitsToDevice(dc, INT(left), INT(top), INT(w), INT(n), 0, 0, 0, UINT(n), Terrain.frame,
                      &Terrain.FrameImageInfo, DIB_PAL_COLORS);
}

void GreyClear(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    HBRUSH grey = CreateSolidBrush(RGB(127, 127, 127));
    FillRect(dc, &client, grey);
    DeleteObject(grey);
}

} // namespace terrain
