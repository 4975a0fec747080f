// Everything here goes through the platform's own GDI, so it lands in the window's surface.
#include "platform/user/paint.h"

#include "platform/gdi/gdi.h"
#include "platform/kernel/strings.h"
#include "platform/user/system_info.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace win16::paint {

// Draws rectangles, frames, labels and two icons into a device context, with the shapes built from
// Fill, which ignores empty or inverted boxes. Label text first goes through Strip, which takes
// out the "&" marks and notes the underlined character, then through Lines, which yields index
// ranges into the stripped text. Label and LabelHeight run the same two steps, so a height
// measured beforehand matches the one drawn. Nothing is kept here between calls, though Label
// leaves its text colour and background mode set in the context.
void Fill(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    HBRUSH brush = CreateSolidBrush(color);
    RECT r{INT(x0), INT(y0), INT(x1), INT(y1)};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void Frame(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
    Fill(dc, x0, y0, x1, y0 + 1, color);
    Fill(dc, x0, y1 - 1, x1, y1, color);
    Fill(dc, x0, y0, x0 + 1, y1, color);
    Fill(dc, x1 - 1, y0, x1, y1, color);
}

// Dots fall on every second pixel counted from the top left corner: a box from 0 to 5 gets dots at
// 0, 2 and 4.
void DottedFrame(HDC dc, int x0, int y0, int x1, int y1) {
    for (int x = x0; x < x1; x += 2) {
        Fill(dc, x, y0, x + 1, y0 + 1, Black);
        Fill(dc, x, y1 - 1, x + 1, y1, Black);
    }
    for (int y = y0; y < y1; y += 2) {
        Fill(dc, x0, y, x0 + 1, y + 1, Black);
        Fill(dc, x1 - 1, y, x1, y + 1, Black);
    }
}

namespace {

struct Piece {
    std::string text;   // without "&" marks
    int underline = -1; // index of the underlined character in text
};

// The first single "&" sets the underline and later ones are just dropped; "&&" gives a plain "&",
// and a trailing "&" stays. "Save &As" becomes "Save As" with underline 5.
Piece Strip(const std::string& text, bool mnemonics) {
    Piece p;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (mnemonics && text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && p.underline < 0) {
                p.underline = int(p.text.size());
            }
        }
        p.text += text[i];
    }
    return p;
}

int Width(HDC dc, const std::string& s) {
    return LOWORD(GetTextExtent(dc, s.c_str(), INT(s.size())));
}

int Height(HDC dc) {
    return HIWORD(GetTextExtent(dc, "Xg", 2));
}

// Breaks a paragraph into lines no wider than `width`, at spaces where it can.
std::vector<std::pair<std::size_t, std::size_t>> Lines(HDC dc, const std::string& s, int width,
                                                       bool wrap) {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::size_t start = 0;
    // The <= lets an empty text, or one ending in a newline, still yield a last empty line.
    while (start <= s.size()) {
        std::size_t nl = s.find('\n', start);
        std::size_t end = nl == std::string::npos ? s.size() : nl;
        std::size_t lineStart = start;
        while (wrap && lineStart < end && Width(dc, s.substr(lineStart, end - lineStart)) > width) {
            std::size_t cut = end;
            // Steps back from space to space until the piece fits; where no space is left after
            // lineStart it gives up one character at a time, breaking inside the word.
            while (cut > lineStart && Width(dc, s.substr(lineStart, cut - lineStart)) > width) {
                std::size_t space = s.rfind(' ', cut - 1);
                cut = space == std::string::npos || space <= lineStart ? cut - 1 : space;
            }
            // At least one character goes on a line, or a width narrower than a single letter
            // would loop for ever.
            if (cut <= lineStart) {
                cut = lineStart + 1;
            }
            lines.emplace_back(lineStart, cut);
            lineStart = cut;
            // The spaces at a break belong to neither line, so the next one starts flush.
            while (lineStart < end && s[lineStart] == ' ') {
                ++lineStart;
            }
        }
        lines.emplace_back(lineStart, end);
        if (nl == std::string::npos) {
            break;
        }
        start = nl + 1;
    }
    return lines;
}

} // namespace

int LabelHeight(HDC dc, int width, const std::string& text, unsigned flags) {
    Piece p = Strip(text, !(flags & NoMnemonic));
    return Height(dc) * int(Lines(dc, p.text, width, flags & Wrap).size());
}

int LineHeight(HDC dc) {
    return Height(dc);
}

int LabelWidth(HDC dc, const std::string& text) {
    return Width(dc, Strip(text, true).text);
}

char Mnemonic(const std::string& text) {
    Piece p = Strip(text, true);
    return p.underline >= 0 ? AnsiUpperChar(p.text[std::size_t(p.underline)]) : 0;
}

int Label(HDC dc, int x0, int y0, int x1, int y1, const std::string& text, unsigned flags,
          COLORREF color) {
    Piece p = Strip(text, !(flags & NoMnemonic));
    int lineHeight = Height(dc);
    auto lines = Lines(dc, p.text, x1 - x0, flags & Wrap);
    int total = lineHeight * int(lines.size());
    // Text taller than the box starts above y0, so its middle stays in view.
    int y = (flags & Middle) ? y0 + (y1 - y0 - total) / 2 : y0;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    for (auto [a, b] : lines) {
        std::string line = p.text.substr(a, b - a);
        int w = Width(dc, line);
        int x = (flags & Center) ? x0 + (x1 - x0 - w) / 2 : x0;
        // Lines wholly outside the box are skipped but still count in the height returned.
        if (y + lineHeight > y0 && y < y1) {
            TextOut(dc, INT(x), INT(y), line.c_str(), INT(line.size()));
            // The underline index counts from the start of the whole stripped text, so the line's
            // start a is taken off before measuring.
            if (p.underline >= int(a) && p.underline < int(b)) {
                int ux = x + Width(dc, line.substr(0, std::size_t(p.underline) - a));
                int uw = Width(dc, line.substr(std::size_t(p.underline) - a, 1));
                Fill(dc, ux, y + lineHeight - 2, ux + uw, y + lineHeight - 1, color);
            }
        }
        y += lineHeight;
    }
    return total;
}

void Icon(HDC dc, int x, int y, HICON icon) {
    if (icon == HICON(IDI_EXCLAMATION)) {
        // A yellow warning triangle with a black exclamation mark.
        for (int row = 2; row < 30; ++row) {
            // Half the width grows by one every two rows, from 1 at row 2 to 14 at row 29.
            int half = (row - 2) / 2 + 1;
            Fill(dc, x + 16 - half - 1, y + row, x + 16 + half + 1, y + row + 1, Black);
            Fill(dc, x + 16 - half, y + row, x + 16 + half, y + row + 1, RGB(255, 255, 0));
        }
        Fill(dc, x + 1, y + 29, x + 31, y + 30, Black);
        Fill(dc, x + 15, y + 10, x + 18, y + 22, Black);
        Fill(dc, x + 15, y + 24, x + 18, y + 27, Black);
    } else if (icon == HICON(IDI_HAND)) {
        // A red disc with a white bar: stop.
        for (int row = 0; row < 32; ++row) {
            // Measures from the middle of the pixel row to the disc's centre: row 15 gives -0.5
            // and a half width of 15, row 0 gives -15.5 and draws nothing.
            double d = row + 0.5 - 16;
            int half = int(std::sqrt(std::max(0.0, 15.5 * 15.5 - d * d)));
            Fill(dc, x + 16 - half, y + row, x + 16 + half, y + row + 1, RGB(192, 0, 0));
        }
        Fill(dc, x + 7, y + 13, x + 25, y + 19, White);
    }
}

} // namespace win16::paint
