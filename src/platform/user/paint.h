// Drawing in the old dialog style: solid rectangles, frames, labels with mnemonics, icons.
#pragma once

#include "platform/types.h"

#include <string>

namespace win16::paint {

constexpr COLORREF Black = 0x000000;
constexpr COLORREF White = 0xFFFFFF;
constexpr COLORREF Face = RGB(192, 192, 192);
constexpr COLORREF Shadow = RGB(128, 128, 128);
constexpr COLORREF Grey = RGB(128, 128, 128);
constexpr COLORREF Highlight = RGB(0, 0, 128);
constexpr COLORREF DialogBack = RGB(255, 255, 255);

void Fill(HDC dc, int x0, int y0, int x1, int y1, COLORREF color);
void Frame(HDC dc, int x0, int y0, int x1, int y1, COLORREF color);
// A one-pixel outline just inside (x0, y0) ... (x1, y1).

void DottedFrame(HDC dc, int x0, int y0, int x1, int y1);
// The focus mark.

enum LabelFlags : unsigned { Wrap = 1, Center = 2, Middle = 4, NoMnemonic = 8 };

int Label(HDC dc, int x0, int y0, int x1, int y1, const std::string& text, unsigned flags,
          COLORREF color);
// Draws text inside the box, word-wrapped with Wrap, "&x" drawn as an underlined x unless
// NoMnemonic; returns the height used.

int LabelHeight(HDC dc, int width, const std::string& text, unsigned flags);
// The height Label would use for the text in a box `width` wide, drawing nothing.

int LineHeight(HDC dc);
// The height of one line of a label.

int LabelWidth(HDC dc, const std::string& text);
// The width of a one-line label without its "&" marks.

char Mnemonic(const std::string& text);
// The upper-cased letter after a single "&", or 0.

void Icon(HDC dc, int x, int y, HICON icon);
// The 32 x 32 exclamation or stop icon.

} // namespace win16::paint
