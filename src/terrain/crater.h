// What one impact does to the height field: a smoothed cell or a stamped crater.
#pragma once

#include "platform/types.h"

namespace terrain {

struct Extent {
    win16::INT halfWidth;
    win16::INT halfHeight;
};

Extent StrikeImpact(win16::INT x, win16::INT y, double r);
// Applies the impact to the pinned height field; returns the changed rectangle's half-extents.

win16::WORD LocalMean(win16::INT x, win16::INT y, win16::INT k);
// The integer mean of the square of half-size k around (x, y), clipped to the field.

void SmoothSmallImpact(win16::INT x, win16::INT y);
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
