// The terrain's lifecycle: creation, the tick with its reset and batch of impacts, destruction.
#include "terrain/terrain.h"

#include "platform/gdi/gdi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/global_memory.h"
#include "platform/user/window.h"
#include "terrain/crater.h"
#include "terrain/random.h"
#include "terrain/shade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace terrain {

using namespace win16;

TerrainState Terrain;

namespace {

constexpr UINT MovableZeroed = GMEM_MOVEABLE | GMEM_ZEROINIT;

void Release(HGLOBAL& block) {
    if (block) {
        GlobalFree(block);
        block = 0;
    }
}

// How many impacts ahead of the one landing have their cells fetched.
constexpr int Lookahead = 8;

// Asks the cache for every cell the impact will read or write: its square, and the right-hand
// neighbours its drawing reads. Always in line: GCC takes a function that only prefetches for
// one without effects and drops the calls to it.
[[gnu::always_inline]] inline void PrefetchCells(const Impact& impact) {
    if (impact.radius < SmallImpactLimit && IsInside(impact.column, impact.row)) {
        // Nearly every impact: three rows of four cells, each within one or two lines.
        const std::ptrdiff_t stride = Terrain.FieldWidth + 1;
        const char* p = reinterpret_cast<const char*>(&Cell(impact.column - 1, impact.row - 1));
        for (int row = 0; row < 3; ++row, p += 2 * stride) {
            __builtin_prefetch(p, 1, 3);
            __builtin_prefetch(p + 6, 1, 3);
        }
        return;
    }
    int k = impact.radius < SmallImpactLimit ? 1 : int(impact.radius);
    int top = std::max(impact.row - k, 0),
        bottom = std::min(impact.row + k, Terrain.FieldHeight - 1);
    int left = std::max(impact.column - k, 0);
    int right = std::min(impact.column + k, Terrain.FieldWidth - 1) + 1;
    for (int row = top; row <= bottom; ++row) {
        const char* first = reinterpret_cast<const char*>(&Cell(left, row));
        const char* last = reinterpret_cast<const char*>(&Cell(right, row));
        for (const char* p = first; p <= last; p += 64) {
            __builtin_prefetch(p, 1, 3);
        }
        __builtin_prefetch(last, 1, 3);
    }
}

// Where the next impact from `s` lands and how large it is; the spans are the field's width and
// height less one. In line, so that a batch keeps the generator's indices in registers.
[[gnu::always_inline]] inline Impact PlaceFrom(RandomState& s, double widthSpan,
                                               double heightSpan) {
    double u1 = RandomStep(s) / 2147483647.0;
    double u2 = RandomStep(s) / 2147483647.0;
    double u3 = RandomStep(s) / 2147483647.0;
    Impact impact;
    impact.column = INT(u1 * widthSpan);
    impact.row = INT(u2 * heightSpan);
    constexpr double Pi = 3.141592653589793;
    impact.radius = std::sqrt(1.0 / (Pi * (1.0 - 0.9999 * u3)));
    impact.radius = std::min(impact.radius, double((FrameImageSide - 1) / 2));
    return impact;
}

// n impacts in a row, leaving the generator where n calls of PlaceImpact would.
void PlaceImpacts(Impact* out, int n) {
    RandomState s = Random;
    const double widthSpan = Terrain.FieldWidth - 1.0, heightSpan = Terrain.FieldHeight - 1.0;
    for (int i = 0; i < n; ++i) {
        out[i] = PlaceFrom(s, widthSpan, heightSpan);
    }
    Random = s;
}

void Land(HWND window, HDC dc, const Impact& impact) {
    Extent changed = StrikeImpact(impact.column, impact.row, impact.radius);
    if (Terrain.GreyClearPending) {
        Terrain.GreyClearPending = false;
        GreyClear(window, dc);
    }
    RenderRect(dc, impact.column, impact.row, changed.halfWidth, changed.halfHeight);
}

// The generator does not depend on the terrain: impacts are placed a batch at a time, in the
// same order, and the cells of those a few places on are fetched while one lands.
void LandImpacts(HWND window, HDC dc, int count) {
    constexpr int Batch = 128;
    Impact batch[Batch];
    for (int done = 0; done < count;) {
        const int n = std::min(Batch, count - done);
        PlaceImpacts(batch, n);
        for (int i = 0; i < std::min(n, Lookahead); ++i) {
            PrefetchCells(batch[i]);
        }
        for (int i = 0; i < n; ++i) {
            if (i + Lookahead < n) {
                PrefetchCells(batch[i + Lookahead]);
            }
            Land(window, dc, batch[i]);
        }
        done += n;
    }
}

// One stretch of flat cells, then copies of it: a copy moves the cells many at a time, where a
// loop of 16-bit stores would take one each.
void FillFlat(WORD* cells) {
    constexpr std::size_t Stretch = 4096;
    const std::size_t n = std::size_t(Terrain.FieldWidth + 1) * std::size_t(Terrain.FieldHeight);
    const std::size_t first = std::min(n, Stretch);
    std::fill(cells, cells + first, FlatHeight);
    for (std::size_t done = first; done < n; done += Stretch) {
        std::memcpy(cells + done, cells, std::min(Stretch, n - done) * sizeof(WORD));
    }
}

} // namespace

int TerrainCreate() {
    Terrain.LastResetTime = GetTickCount();
    Terrain.RimHeight = std::sqrt(0.5);
    RandomSeed(GetTickCount());
    Terrain.GreyPalette = CreateGreyPalette();
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    Terrain.FieldWidth = desktop.right;
    Terrain.FieldHeight = desktop.bottom;
    // An empty screen has no cells to average; treat it as memory that cannot be had.
    if (Terrain.FieldWidth <= 0 || Terrain.FieldHeight <= 0) {
        return 0;
    }
    DWORD fieldBytes = DWORD(Terrain.FieldWidth + 1) * DWORD(Terrain.FieldHeight) * 2;
    Terrain.HeightField = GlobalAlloc(MovableZeroed, fieldBytes);
    if (!Terrain.HeightField) {
        return 0;
    }
    Terrain.FrameImage = GlobalAlloc(MovableZeroed, DWORD(FrameImageStride) * FrameImageSide);
    if (!Terrain.FrameImage) {
        Release(Terrain.HeightField);
        return 0;
    }
    auto* cells = static_cast<WORD*>(GlobalLock(Terrain.HeightField));
    if (!cells) {
        Release(Terrain.HeightField);
        Release(Terrain.FrameImage);
        return 0;
    }
    FillFlat(cells);
    GlobalUnlock(Terrain.HeightField);
    FillFrameImageInfo(Terrain.FrameImageInfo);
    std::fill(std::begin(Terrain.CraterTemplateCache), std::end(Terrain.CraterTemplateCache), 0);
    return 1;
}

int TerrainTick(HWND window, HDC dc, INT count) {
    Terrain.heights = static_cast<WORD*>(GlobalLock(Terrain.HeightField));
    if (!Terrain.heights) {
        return 0;
    }
    // Elapsed time, not a deadline: a sum would wrap with the clock and reset on every tick.
    if (Terrain.TerrainResetPeriod != 0 &&
        DWORD(GetTickCount() - Terrain.LastResetTime) > Terrain.TerrainResetPeriod) {
        ResetTerrain(window, dc);
    }
    if (!Terrain.ShadeTableReady) {
        BuildShadeTable();
        Terrain.ShadeTableReady = true;
    }
    Terrain.frame = static_cast<BYTE*>(GlobalLock(Terrain.FrameImage));
    if (Terrain.frame) {
        HPALETTE kept = 0;
        if (Terrain.GreyPalette) {
            kept = SelectPalette(dc, Terrain.GreyPalette, FALSE);
            RealizePalette(dc);
        }
        LandImpacts(window, dc, count);
        GlobalUnlock(Terrain.FrameImage);
        Terrain.frame = nullptr;
        if (Terrain.GreyPalette) {
            SelectPalette(dc, kept, FALSE);
        }
    }
    GlobalUnlock(Terrain.HeightField);
    Terrain.heights = nullptr;
    return 1;
}

void TerrainDestroy() {
    Release(Terrain.HeightField);
    Release(Terrain.FrameImage);
    for (HGLOBAL& slot : Terrain.CraterTemplateCache) {
        Release(slot);
    }
    if (Terrain.GreyPalette) {
        DeleteObject(Terrain.GreyPalette);
        Terrain.GreyPalette = 0;
    }
}

void TerrainFlushTemplates() {
    for (HGLOBAL& slot : Terrain.CraterTemplateCache) {
        Release(slot);
    }
}

Impact PlaceImpact() {
    return PlaceFrom(Random, Terrain.FieldWidth - 1.0, Terrain.FieldHeight - 1.0);
}

void ResetTerrain(HWND window, HDC dc) {
    FillFlat(Terrain.heights);
    GreyClear(window, dc);
    Terrain.LastResetTime = GetTickCount();
}

} // namespace terrain
