// Device contexts and the drawing the program does: palettes, DIB copies, brushes and text.
#pragma once

#include "platform/types.h"

namespace win16 {

HDC GetDC(HWND window);
// A device context for the window's client area, valid until ReleaseDC; 0 when none is left.

INT ReleaseDC(HWND window, HDC dc);
// Gives the device context back; 1 when it was the window's.

HGDIOBJ GetStockObject(INT which);
// One of the system's shared objects; never to be deleted.

HBRUSH CreateSolidBrush(COLORREF color);
HPALETTE CreatePalette(const LOGPALETTE* description);
// A palette of the described entries, or 0.

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// Selects the palette into the context and returns the one it replaces, or 0 on failure.

UINT RealizePalette(HDC dc);
// Maps the selected palette onto the display; returns the number of entries mapped.

BOOL DeleteObject(HGDIOBJ object);
// Releases a brush or palette; stock objects and unknown handles give FALSE.

INT FillRect(HDC dc, const RECT* rect, HBRUSH brush);

INT SetDIBitsToDevice(HDC dc, INT destX, INT destY, INT width, INT height, INT srcX, INT srcY,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
                      UINT colorUse);
// Copies part of a bottom-up 8-bit image to the context; returns the scan lines copied.

DWORD GetTextExtent(HDC dc, const char* text, INT length);
// Width in the low word and height in the high word of the text in the default font.

INT SetBkMode(HDC dc, INT mode);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
UINT SetTextAlign(HDC dc, UINT align);
BOOL TextOut(HDC dc, INT x, INT y, const char* text, INT length);

namespace gdi {

void Reset();
// Releases every context and object, as at start-up.

int LiveObjects();
// Contexts, brushes and palettes not yet released; stock objects do not count.

} // namespace gdi
} // namespace win16
