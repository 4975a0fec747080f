// GDI over window surfaces: each context draws into its window's pixels and marks the screen.
#include "platform/gdi/gdi.h"

#include "platform/gdi/screen.h"
#include "platform/kernel/charset.h"
#include "platform/system.h"
#include "platform/user/window_manager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace win16 {
namespace {

struct Palette {
    std::array<std::uint32_t, 256> colors{};
    int entries = 0;
};

struct Brush {
    std::uint32_t rgb = 0;
};

// Where a context draws: the surface, the client area's place in it and on the screen.
struct Target {
    HWND top = 0; // the top-level window whose surface it is
    Surface* surface = nullptr;
    int originX = 0, originY = 0;                       // client origin in surface pixels
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0; // in surface pixels
    int screenX = 0, screenY = 0;                       // surface origin on the screen
    bool visible = false;
};

struct DeviceContext {
    HWND window = 0;
    HostFont font = HostFont::System;
    Target target;
    unsigned targetGeneration = 0;
    HPALETTE palette = 0;
    INT bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = 0;
    UINT textAlign = 0;
    // The pixel map that SetDIBitsToDevice built from a colour table. The table is read once
    // for each palette selection: drawing with a changed table needs the palette selected again.
    std::array<std::uint32_t, 256> lut{};
    const BITMAPINFO* lutInfo = nullptr;
    std::uint32_t lutPaletteVersion = 0;
    // The same map as entries of an indexed surface's palette, for the surface generation it
    // was made for; 0 when there is none.
    std::array<std::uint8_t, 256> indexMap{};
    unsigned indexMapGeneration = 0;
};

using Object = std::variant<std::monostate, Palette, Brush, DeviceContext>;

constexpr HGDIOBJ StockBase = 0x7F00;
constexpr HPALETTE DefaultPalette = StockBase + 15;

// The colour map made last and what it was made from: the saver draws with a fresh context and
// selects its palette anew each tick, and the colours come out the same every time.
struct ColorMap {
    const BITMAPINFO* info = nullptr;
    HPALETTE palette = 0;
    std::uint32_t paletteVersion = 0;
    std::array<WORD, 256> table{};
    std::array<std::uint32_t, 256> lut{};
};

struct State {
    std::vector<Object> objects{1};
    std::vector<HGDIOBJ> freeSlots;
    std::uint32_t paletteVersion = 1;
    ColorMap lastMap;
};

State state;

Palette MakeDefaultPalette() {
    // The sixteen colours every display has; the rest of the table is black.
    static constexpr std::uint32_t Vga[16] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    Palette p;
    std::copy(std::begin(Vga), std::end(Vga), p.colors.begin());
    p.entries = 16;
    return p;
}

const Palette& StockPalette() {
    static const Palette p = MakeDefaultPalette();
    return p;
}

bool IsStock(HGDIOBJ h) {
    return h >= StockBase && h < StockBase + 32;
}

std::uint32_t StockBrushColor(HGDIOBJ h) {
    switch (h - StockBase) {
    case 0:
        return 0xFFFFFF; // WHITE_BRUSH
    case 1:
        return 0xC0C0C0; // LTGRAY_BRUSH
    case 2:
        return 0x808080; // GRAY_BRUSH
    case 3:
        return 0x404040; // DKGRAY_BRUSH
    default:
        return 0x000000;
    }
}

HGDIOBJ Add(Object object) {
    HGDIOBJ h;
    if (!state.freeSlots.empty()) {
        h = state.freeSlots.back();
        state.freeSlots.pop_back();
    } else {
        if (state.objects.size() >= StockBase) {
            return 0;
        }
        h = HGDIOBJ(state.objects.size());
        state.objects.emplace_back();
    }
    state.objects[h] = std::move(object);
    return h;
}

template <class T> T* Get(HANDLE h) {
    if (h == 0 || h >= state.objects.size()) {
        return nullptr;
    }
    return std::get_if<T>(&state.objects[h]);
}

void Remove(HANDLE h) {
    state.objects[h] = std::monostate{};
    state.freeSlots.push_back(h);
}

const Palette* PaletteOf(HPALETTE h) {
    if (h == DefaultPalette) {
        return &StockPalette();
    }
    return Get<Palette>(h);
}

Target ComputeTarget(const DeviceContext& dc) {
    Target t;
    Window* win = window_manager::Find(dc.window);
    if (!win) {
        return t;
    }
    HWND top = window_manager::TopLevelOf(dc.window);
    Window* topWin = window_manager::Find(top);
    if (!topWin || !topWin->surface) {
        return t;
    }
    t.top = top;
    t.surface = topWin->surface.get();
    POINT client = window_manager::ClientOrigin(dc.window);
    t.screenX = topWin->rect.left;
    t.screenY = topWin->rect.top;
    t.originX = client.x - t.screenX;
    t.originY = client.y - t.screenY;
    t.clipX0 = std::max(t.originX, 0);
    t.clipY0 = std::max(t.originY, 0);
    t.clipX1 =
        std::min(t.originX + win->clientRect.right - win->clientRect.left, t.surface->Width());
    t.clipY1 =
        std::min(t.originY + win->clientRect.bottom - win->clientRect.top, t.surface->Height());
    // A child draws only inside its ancestors' client areas, never on a frame around them.
    for (Window* p = window_manager::Find(win->parent); p; p = window_manager::Find(p->parent)) {
        POINT o = window_manager::ClientOrigin(p->handle);
        t.clipX0 = std::max(t.clipX0, o.x - t.screenX);
        t.clipY0 = std::max(t.clipY0, o.y - t.screenY);
        t.clipX1 = std::min(t.clipX1, o.x - t.screenX + p->clientRect.right - p->clientRect.left);
        t.clipY1 = std::min(t.clipY1, o.y - t.screenY + p->clientRect.bottom - p->clientRect.top);
    }
    t.visible = IsWindowVisible(dc.window) != 0;
    return t;
}

const Target& TargetOf(DeviceContext& dc) {
    if (dc.targetGeneration != window_manager::Generation()) {
        dc.target = ComputeTarget(dc);
        dc.targetGeneration = window_manager::Generation();
    }
    return dc.target;
}

// Makes the context's colour map fit the image's table and the selected palette; false when
// the context has no palette.
bool ColorsFor(DeviceContext& dc, const BITMAPINFO* info) {
    const Palette* p = PaletteOf(dc.palette);
    if (!p) {
        return false;
    }
    ColorMap& last = state.lastMap;
    if (last.info != info || last.palette != dc.palette ||
        last.paletteVersion != state.paletteVersion ||
        !std::equal(last.table.begin(), last.table.end(), info->bmiColors)) {
        for (int i = 0; i < 256; ++i) {
            last.lut[i] = p->colors[info->bmiColors[i] & 0xFF];
        }
        std::copy(info->bmiColors, info->bmiColors + 256, last.table.begin());
        last.info = info;
        last.palette = dc.palette;
        last.paletteVersion = state.paletteVersion;
    }
    // The index map stays while the colours do.
    if (last.lut != dc.lut) {
        dc.lut = last.lut;
        dc.indexMapGeneration = 0;
    }
    dc.lutInfo = info;
    dc.lutPaletteVersion = state.paletteVersion;
    return true;
}

// Copies rows of image bytes through `map` into pixels: n pixels a row, `rows` rows, the
// image rows `srcStep` bytes apart and the pixel rows `pitch` pixels apart.
template <class Pixel>
void CopyRows(Pixel* dst, int pitch, const BYTE* src, std::ptrdiff_t srcStep, int n, int rows,
              const Pixel* map) {
    for (int r = 0; r < rows; ++r, dst += pitch, src += srcStep) {
        for (int i = 0; i < n; ++i) {
            dst[i] = map[src[i]];
        }
    }
}

// Makes the context's index map fit an indexed surface, adding the colours to its palette;
// turns the surface to words when they do not fit. False when that needed memory not to be had.
bool IndexMapFor(DeviceContext& dc, Surface& surface) {
    if (!surface.Indexed() || dc.indexMapGeneration == surface.Generation()) {
        return true;
    }
    if (!surface.MapColors(dc.lut, dc.indexMap)) {
        return surface.MakeDirect();
    }
    dc.indexMapGeneration = surface.Generation();
    return true;
}

void MarkChanged(const Target& t, int x0, int y0, int x1, int y1) {
    if (t.visible && x1 > x0 && y1 > y0) {
        screen::MarkChanged(t.screenX + x0, t.screenY + y0, x1 - x0, y1 - y0);
    }
}

// The saver's case, once per impact: whole rows of an image to a surface of bytes, with the
// colours, windows and surface as they were last time. A few compares, the clip and the copy;
// false when anything needs the general path.
bool QuickBlit(HDC h, INT destX, INT destY, INT width, INT height, INT srcX, INT srcY,
               UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info) {
    const unsigned windows = window_manager::Generation();
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc || !info || !bits || dc->lutInfo != info ||
        dc->lutPaletteVersion != state.paletteVersion || dc->targetGeneration != windows ||
        (srcX | srcY | startScan) != 0 || scanLines != UINT(height) || width <= 0 || height <= 0) {
        return false;
    }
    const Target& t = dc->target;
    Surface* s = t.surface;
    const BITMAPINFOHEADER& bh = info->bmiHeader;
    if (!s || !s->Indexed() || dc->indexMapGeneration != s->Generation() || bh.biBitCount != 8 ||
        bh.biCompression != BI_RGB || width > bh.biWidth || height > bh.biHeight) {
        return false;
    }
    const int left = t.originX + destX, top = t.originY + destY;
    const int x0 = std::max(left, t.clipX0), x1 = std::min(left + width, t.clipX1);
    const int y0 = std::max(top, t.clipY0), y1 = std::min(top + height, t.clipY1);
    if (x1 > x0 && y1 > y0) {
        const std::ptrdiff_t stride = ((bh.biWidth * 8 + 31) / 32) * 4;
        const BYTE* src =
            static_cast<const BYTE*>(bits) + (top + height - 1 - y0) * stride + (x0 - left);
        if (x1 - x0 == 1 && y1 - y0 == 1) {
            s->PutIndexSoon(x0, y0, dc->indexMap[*src]); // a small impact's one pixel
        } else {
            CopyRows(s->IndexRow(y0) + x0, s->Width(), src, -stride, x1 - x0, y1 - y0,
                     dc->indexMap.data());
        }
        MarkChanged(t, x0, y0, x1, y1);
    }
    return true;
}

} // namespace

HDC GetDC(HWND window) {
    if (!IsWindow(window)) {
        return 0;
    }
    DeviceContext dc;
    dc.window = window;
    dc.palette = DefaultPalette;
    if (Window* w = window_manager::Find(window); w && w->dialogFont) {
        dc.font = HostFont::Dialog;
    }
    return Add(dc);
}

INT ReleaseDC(HWND window, HDC h) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc || dc->window != window) {
        return 0;
    }
    Remove(h);
    return 1;
}

HGDIOBJ GetStockObject(INT which) {
    if (which < 0 || which > 16) {
        return 0;
    }
    return HGDIOBJ(StockBase + which);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return Add(Brush{PixelFromColor(color)});
}

HPALETTE CreatePalette(const LOGPALETTE* description) {
    if (!description || description->palNumEntries == 0 || description->palNumEntries > 256) {
        return 0;
    }
    Palette p;
    p.entries = description->palNumEntries;
    for (int i = 0; i < p.entries; ++i) {
        const PALETTEENTRY& e = description->palPalEntry[i];
        p.colors[i] = (std::uint32_t(e.peRed) << 16) | (std::uint32_t(e.peGreen) << 8) | e.peBlue;
    }
    return Add(p);
}

HPALETTE SelectPalette(HDC h, HPALETTE palette, BOOL) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc || !PaletteOf(palette)) {
        return 0;
    }
    HPALETTE old = dc->palette;
    dc->palette = palette;
    dc->lutInfo = nullptr;
    return old;
}

UINT RealizePalette(HDC h) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc) {
        return 0;
    }
    // A true-colour display shows every entry as it is: nothing to map but the count.
    const Palette* p = PaletteOf(dc->palette);
    return p ? UINT(p->entries) : 0;
}

BOOL DeleteObject(HGDIOBJ h) {
    if (IsStock(h) || (!Get<Palette>(h) && !Get<Brush>(h))) {
        return FALSE;
    }
    if (Get<Palette>(h)) {
        ++state.paletteVersion;
    }
    Remove(h);
    return TRUE;
}

INT FillRect(HDC h, const RECT* rect, HBRUSH brush) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc || !rect) {
        return 0;
    }
    std::uint32_t rgb;
    if (const Brush* b = Get<Brush>(brush)) {
        rgb = b->rgb;
    } else if (IsStock(brush)) {
        rgb = StockBrushColor(brush);
    } else {
        return 0;
    }
    const Target& t = TargetOf(*dc);
    if (!t.surface) {
        return 0;
    }
    int x0 = std::max(t.originX + rect->left, t.clipX0);
    int y0 = std::max(t.originY + rect->top, t.clipY0);
    int x1 = std::min(t.originX + rect->right, t.clipX1);
    int y1 = std::min(t.originY + rect->bottom, t.clipY1);
    if (x1 <= x0 || y1 <= y0) {
        return 1;
    }
    if (!t.surface->Fill(x0, y0, x1, y1, rgb)) {
        return 0;
    }
    if (t.visible) {
        screen::MarkFilled(t.top, t.screenX + x0, t.screenY + y0, x1 - x0, y1 - y0, rgb);
    }
    return 1;
}

INT SetDIBitsToDevice(HDC h, INT destX, INT destY, INT width, INT height, INT srcX, INT srcY,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
                      UINT colorUse) {
    if (colorUse == DIB_PAL_COLORS &&
        QuickBlit(h, destX, destY, width, height, srcX, srcY, startScan, scanLines, bits, info)) {
        return INT(scanLines);
    }
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc || !bits || !info || info->bmiHeader.biBitCount != 8 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biHeight <= 0 ||
        colorUse != DIB_PAL_COLORS || width <= 0 || height <= 0) {
        return 0;
    }
    if ((dc->lutInfo != info || dc->lutPaletteVersion != state.paletteVersion) &&
        !ColorsFor(*dc, info)) {
        return 0;
    }
    const Target& t = TargetOf(*dc);
    if (!t.surface || !IndexMapFor(*dc, *t.surface)) {
        return 0;
    }
    const BITMAPINFOHEADER& bh = info->bmiHeader;
    const int left = t.originX + destX, top = t.originY + destY;
    const int x0 = std::max(left, t.clipX0);
    const int x1 = std::min({left + width, t.clipX1, left + (int(bh.biWidth) - srcX)});
    // Line sy shows image row `last - sy`, counted from the bottom: only rows the bits hold,
    // and the image has, are drawn.
    const int last = srcY + height - 1 + top;
    const int rowsEnd = std::min(int(startScan) + int(scanLines), int(bh.biHeight));
    const int y0 = std::max({top, t.clipY0, last - rowsEnd + 1});
    const int y1 = std::min({top + height, t.clipY1, last - int(startScan) + 1});
    if (x1 <= x0 || y1 <= y0) {
        return INT(scanLines);
    }
    const std::ptrdiff_t stride = ((bh.biWidth * 8 + 31) / 32) * 4;
    const BYTE* src =
        static_cast<const BYTE*>(bits) + (last - y0 - int(startScan)) * stride + srcX + (x0 - left);
    if (t.surface->Indexed()) {
        CopyRows(t.surface->IndexRow(y0) + x0, t.surface->Width(), src, -stride, x1 - x0, y1 - y0,
                 dc->indexMap.data());
    } else {
        CopyRows(t.surface->Row(y0) + x0, t.surface->Width(), src, -stride, x1 - x0, y1 - y0,
                 dc->lut.data());
    }
    MarkChanged(t, x0, y0, x1, y1);
    return INT(scanLines);
}

DWORD GetTextExtent(HDC h, const char* text, INT length) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc || !text || length < 0) {
        return 0;
    }
    HostTextSize size =
        TheHost().MeasureText(dc->font, Utf8FromAnsi(std::string_view(text, length)));
    return DWORD(WORD(size.w)) | (DWORD(WORD(size.h)) << 16);
}

INT SetBkMode(HDC h, INT mode) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc) {
        return 0;
    }
    return std::exchange(dc->bkMode, mode);
}

COLORREF SetTextColor(HDC h, COLORREF color) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc) {
        return 0;
    }
    return std::exchange(dc->textColor, color);
}

COLORREF SetBkColor(HDC h, COLORREF color) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc) {
        return 0;
    }
    return std::exchange(dc->bkColor, color);
}

UINT SetTextAlign(HDC h, UINT align) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc) {
        return 0;
    }
    return std::exchange(dc->textAlign, align);
}

BOOL TextOut(HDC h, INT x, INT y, const char* text, INT length) {
    DeviceContext* dc = Get<DeviceContext>(h);
    if (!dc || !text || length < 0) {
        return FALSE;
    }
    const Target& t = TargetOf(*dc);
    if (!t.surface) {
        return FALSE;
    }
    // The host blends text into words: an indexed surface turns to words first.
    if (!t.surface->MakeDirect()) {
        return FALSE;
    }
    std::string utf8 = Utf8FromAnsi(std::string_view(text, length));
    HostTextSize size = TheHost().MeasureText(dc->font, utf8);
    int left = t.originX + x, top = t.originY + y;
    if (dc->bkMode == OPAQUE) {
        t.surface->Fill(std::max(left, t.clipX0), std::max(top, t.clipY0),
                        std::min(left + size.w, t.clipX1), std::min(top + size.h, t.clipY1),
                        PixelFromColor(dc->bkColor));
    }
    HostPixels pixels{t.surface->Row(0), t.surface->Width(), t.surface->Width(),
                      t.surface->Height()};
    TheHost().DrawText(dc->font, pixels, t.clipX0, t.clipY0, t.clipX1 - t.clipX0,
                       t.clipY1 - t.clipY0, left, top, utf8, PixelFromColor(dc->textColor));
    MarkChanged(t, std::max(left, t.clipX0), std::max(top, t.clipY0),
                std::min(left + size.w, t.clipX1), std::min(top + size.h, t.clipY1));
    return TRUE;
}

namespace gdi {

void Reset() {
    state = State{};
}

int LiveObjects() {
    int n = 0;
    for (const Object& o : state.objects) {
        n += std::holds_alternative<std::monostate>(o) ? 0 : 1;
    }
    return n;
}

} // namespace gdi
} // namespace win16
