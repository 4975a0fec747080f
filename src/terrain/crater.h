// What one impact does to the height field: a smoothed cell or a stamped crater.
#pragma once

#include "platform/types.h"
#include "terrain/terrain_state.h"

namespace terrain {

struct Extent {
    win16::INT halfWidth;
    win16::INT halfHeight;
};

constexpr double SmallImpactLimit = 3.0;

Extent StrikeCrater(win16::INT x, win16::INT y, double r);
// An impact of radius 3 or more: the mean around it taken, then the crater stamped.

win16::WORD LocalMean(win16::INT x, win16::INT y, win16::INT k);
// The integer mean of the square of half-size k around (x, y), clipped to the field.

void SmoothEdgeImpact(win16::INT x, win16::INT y);
// A small impact on the field's edge: the mean of the cells around it that lie on the field.

inline bool IsInside(win16::INT x, win16::INT y) {
    return x > 0 && y > 0 && x + 1 < Terrain.FieldWidth && y + 1 < Terrain.FieldHeight;
}
// Whether (x, y) has all eight neighbours on the field.

inline win16::WORD MeanOfNine(const win16::WORD* corner) {
    const int stride = Terrain.FieldWidth + 1;
    const win16::WORD* c = corner;
    win16::DWORD sum = win16::DWORD(c[0]) + c[1] + c[2];
    sum += win16::DWORD(c[stride]) + c[stride + 1] + c[stride + 2];
    sum += win16::DWORD(c[2 * stride]) + c[2 * stride + 1] + c[2 * stride + 2];
    return win16::WORD(sum / 9);
}
// The mean of the 3 x 3 cells from `corner`, the top-left one, summed as LocalMean sums them.

inline void SmoothSmallImpact(win16::INT x, win16::INT y) {
    if (IsInside(x, y)) {
        Cell(x, y) = MeanOfNine(&Cell(x - 1, y - 1));
    } else {
        SmoothEdgeImpact(x, y);
    }
}
// A small impact: the cell takes the mean of itself and its neighbours on the field. In line,
// as nearly every impact is one.

inline Extent StrikeImpact(win16::INT x, win16::INT y, double r) {
    if (r < SmallImpactLimit) {
        SmoothSmallImpact(x, y);
        return {0, 0};
    }
    return StrikeCrater(x, y, r);
}
// Applies the impact to the pinned height field; returns the changed rectangle's half-extents.

double CraterProfile(double d2);
// The crater's height at squared normalised distance d2: bowl, rim crest, outer slope, flat.

double CraterWeight(double d2);
// How much of the old ground shows through at d2: 0 at the centre, 1 from d2 = 0.9 out.

win16::HGLOBAL BuildCraterTemplate(int R);
// The quadrant of heights and weights for integer radius R, or 0 when memory is short.

void StampFromTemplate(win16::INT x, win16::INT y, int R, win16::WORD mean, const float* entries);
void StampDirect(win16::INT x, win16::INT y, int R, win16::WORD mean);
win16::WORD BlendCell(win16::WORD old, double h, double w, win16::WORD mean);
// The new height of a cell under a crater, clamped to 1000 ... 64000.

} // namespace terrain
