// Craters replace the old ground near their centre by the local mean and blend out to it.
#include "terrain/crater.h"

#include "platform/kernel/global_memory.h"
#include "terrain/terrain_state.h"

#include <algorithm>
#include <cmath>

namespace terrain {

using namespace win16;

namespace {

constexpr double SmallImpactLimit = 3.0;
constexpr int TemplateLimit = 40;
constexpr int MinHeight = 1000;
constexpr int MaxHeight = 64000;

double SquaredDistance(int i, int j, int R) {
    double a = double(i) / R;
    double b = double(j) / R;
    return a * a + b * b;
}

void Blend(int column, int row, double h, double w, WORD mean) {
    WORD& cell = Cell(column, row);
    cell = BlendCell(cell, h, w, mean);
}

} // namespace

Extent StrikeImpact(INT x, INT y, double r) {
    if (r < SmallImpactLimit) {
        SmoothSmallImpact(x, y);
        return {0, 0};
    }
    INT k = INT(std::max(2.0, 0.25 * r));
    WORD mean = LocalMean(x, y, k);
    int R = int(std::max(r, 2.0));
    bool stamped = false;
    if (R < TemplateLimit) {
        HGLOBAL& slot = Terrain.CraterTemplateCache[R];
        if (!slot) {
            slot = BuildCraterTemplate(R);
        }
        if (slot) {
            if (const auto* entries = static_cast<const float*>(GlobalLock(slot))) {
                StampFromTemplate(x, y, R, mean, entries);
                GlobalUnlock(slot);
                stamped = true;
            }
        }
    }
    if (!stamped) {
        StampDirect(x, y, R, mean);
    }
    return {INT(R), INT(R)};
}

WORD LocalMean(INT x, INT y, INT k) {
    if (k == 1 && x > 0 && y > 0 && x + 1 < Terrain.FieldWidth && y + 1 < Terrain.FieldHeight) {
        // The common case, a small impact away from the edges, without the general loop.
        const int stride = Terrain.FieldWidth + 1;
        const WORD* c = &Cell(x - 1, y - 1);
        DWORD sum = DWORD(c[0]) + c[1] + c[2];
        sum += DWORD(c[stride]) + c[stride + 1] + c[stride + 2];
        sum += DWORD(c[2 * stride]) + c[2 * stride + 1] + c[2 * stride + 2];
        return WORD(sum / 9);
    }
    int top = std::max(y - k, 0), bottom = std::min(y + k, Terrain.FieldHeight - 1);
    int left = std::max(x - k, 0), right = std::min(x + k, Terrain.FieldWidth - 1);
    DWORD sum = 0;
    DWORD count = 0;
    for (int row = top; row <= bottom; ++row) {
        const WORD* cells = &Cell(left, row);
        for (int i = 0; i <= right - left; ++i) {
            sum += cells[i];
        }
        count += DWORD(right - left + 1);
    }
    return WORD(sum / count);
}

void SmoothSmallImpact(INT x, INT y) {
    Cell(x, y) = LocalMean(x, y, 1);
}

double CraterProfile(double d2) {
    double q = 2.25 * d2;
    if (q <= 1.0) {
        return Terrain.RimHeight - std::sqrt(1.0 - q);
    }
    return std::max(Terrain.RimHeight - std::sqrt(q - 1.0), 0.0);
}

double CraterWeight(double d2) {
    constexpr double Remainder = 1.0 - 0.9;
    constexpr double Scale = 1.0 / 0.9;
    double m = std::min(d2, 0.9);
    return (Remainder / (1.0 - m) - Remainder) * Scale;
}

WORD BlendCell(WORD old, double h, double w, WORD mean) {
    double v = w * (h + old) + (1.0 - w) * (h + mean);
    long n = long(v);
    return WORD(std::clamp<long>(n, MinHeight, MaxHeight));
}

HGLOBAL BuildCraterTemplate(int R) {
    DWORD side = DWORD(R + 1);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8 * side * side);
    if (!block) {
        return 0;
    }
    auto* entries = static_cast<float*>(GlobalLock(block));
    if (!entries) {
        GlobalFree(block);
        return 0;
    }
    double depth = std::pow(double(R), 1.5);
    for (int i = 0; i <= R; ++i) {
        for (int j = 0; j <= R; ++j) {
            double d2 = SquaredDistance(i, j, R);
            float* entry = entries + 2 * (i * (R + 1) + j);
            entry[0] = float(CraterProfile(d2) * depth);
            entry[1] = float(CraterWeight(d2));
        }
    }
    GlobalUnlock(block);
    return block;
}

void StampFromTemplate(INT x, INT y, int R, WORD mean, const float* entries) {
    int top = std::max(y - R, 0), bottom = std::min(y + R, Terrain.FieldHeight - 1);
    int left = std::max(x - R, 0), right = std::min(x + R, Terrain.FieldWidth - 1);
    for (int row = top; row <= bottom; ++row) {
        const float* line = entries + 2 * (std::abs(row - y) * (R + 1));
        WORD* cells = &Cell(0, row);
        for (int column = left; column <= right; ++column) {
            const float* entry = line + 2 * std::abs(column - x);
            cells[column] = BlendCell(cells[column], entry[0], entry[1], mean);
        }
    }
}

void StampDirect(INT x, INT y, int R, WORD mean) {
    double depth = std::pow(double(R), 1.5);
    auto onField = [](int column, int row) {
        return column >= 0 && column < Terrain.FieldWidth && row >= 0 && row < Terrain.FieldHeight;
    };
    for (int i = 0; i <= R; ++i) {
        for (int j = 0; j <= R; ++j) {
            double d2 = SquaredDistance(i, j, R);
            double h = CraterProfile(d2) * depth;
            double w = CraterWeight(d2);
            if (onField(x + j, y + i)) {
                Blend(x + j, y + i, h, w, mean);
            }
            if (j > 0 && onField(x - j, y + i)) {
                Blend(x - j, y + i, h, w, mean);
            }
            if (i > 0 && onField(x + j, y - i)) {
                Blend(x + j, y - i, h, w, mean);
            }
            if (i > 0 && j > 0 && onField(x - j, y - i)) {
                Blend(x - j, y - i, h, w, mean);
            }
        }
    }
}

} // namespace terrain
