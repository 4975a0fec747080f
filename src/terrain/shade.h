// The relief shading: slope to grey, the grey palette, and drawing changed rectangles.
#pragma once

#include "platform/types.h"

namespace terrain {

void BuildShadeTable();
// Fills the table from slope -52 ... +52 to palette index 1 ... 255.

win16::HPALETTE CreateGreyPalette();
// The 256-level grey palette, index i showing as (i, i, i); 0 when it cannot be made.

void FillFrameImageInfo(win16::BITMAPINFO& info);
// The header of the 200 x 200 bottom-up 8-bit frame image, with an identity index table.

void RenderRect(win16::HDC dc, win16::INT x, win16::INT y, win16::INT rx, win16::INT ry);
// Shades the clipped rectangle around (x, y) into the frame image and copies it to dc.

constexpr win16::BYTE PlainLevel = 127;
// The grey of untouched ground, red, green and blue alike: the whole of the first frame.

void GreyClear(win16::HWND window, win16::HDC dc);
// Fills the window's client area with the plain's grey.

} // namespace terrain
