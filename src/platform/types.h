// The old system's integer types, handles, records and constants, as the program uses them.
#pragma once

#include <cstdint>

namespace win16 {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint16_t;
using INT = std::int16_t;
using BOOL = std::int16_t;
using LONG = std::int32_t;
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using COLORREF = std::uint32_t;
using ATOM = std::uint16_t;

// Handles are 16-bit numbers, as they were; 0 is never a valid handle.
using HANDLE = std::uint16_t;
using HWND = HANDLE;
using HDC = HANDLE;
using HGLOBAL = HANDLE;
using HGDIOBJ = HANDLE;
using HPALETTE = HANDLE;
using HBRUSH = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;
using HMENU = HANDLE;
using HINSTANCE = HANDLE;
using HMODULE = HANDLE;
using HHOOK = DWORD;

// BOOL is a plain 16-bit integer and any nonzero value counts as true, so test against zero rather
// than for equality with TRUE.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// right and bottom lie just outside the area: the width is right - left, and a point is inside
// while x < right.
struct RECT {
    INT left = 0;
    INT top = 0;
    INT right = 0;
    INT bottom = 0;
    bool operator==(const RECT&) const = default;
};

struct POINT {
    INT x = 0;
    INT y = 0;
    bool operator==(const POINT&) const = default;
};

struct MSG {
    // 0 when the message belongs to no window; IsDialogMessage turns such a message down.
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using HOOKPROC = LRESULT (*)(INT, WPARAM, LPARAM);
// A procedure instance: a callable procedure address made at run time.
using FARPROC = void (*)();

// Red takes the lowest byte: RGB(0x12, 0x34, 0x56) gives 0x00563412.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return BYTE(c);
}
constexpr BYTE GetGValue(COLORREF c) {
    return BYTE(c >> 8);
}
constexpr BYTE GetBValue(COLORREF c) {
    return BYTE(c >> 16);
}

// An LPARAM passed here converts to unsigned without losing bits. A half that holds a coordinate
// must be cast to a signed 16-bit type to get its sign back.
constexpr WORD LOWORD(DWORD v) {
    return WORD(v);
}
constexpr WORD HIWORD(DWORD v) {
    return WORD(v >> 16);
}
// Put together unsigned, so a high half of 0x8000 or more makes the result negative: MAKELPARAM(0,
// 0xFFFF) is -65536, and HIWORD still reads 0xFFFF from it.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return LPARAM(DWORD(lo) | (DWORD(hi) << 16));
}

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_COMPACTING = 0x0041;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// Ours, as later systems numbered it: the old system had no wheel. wParam, signed, is the
// turn, WHEEL_DELTA for each notch away from the user; lParam the pointer on the screen.
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr int WHEEL_DELTA = 120;
// Ours too: a key the lock threw away was pressed, to show why nothing was typed.
constexpr UINT WM_REFUSEDKEY = 0x03F0;
// Windows keeps the numbers below this for itself; a window class's private messages start here.
constexpr UINT WM_USER = 0x0400;

// System commands.
constexpr WPARAM SC_SIZE = 0xF000;
// On Windows the low four bits of a WM_SYSCOMMAND wParam belong to the system, so mask with 0xFFF0
// before comparing.
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_NEXTWINDOW = 0xF040;
constexpr WPARAM SC_PREVWINDOW = 0xF050;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_TASKLIST = 0xF130;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_HOTKEY = 0xF150;

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
// On Windows, double-click messages go only to windows whose class has this style.
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_SAVEBITS = 0x0800;

// Window words and longs.
constexpr INT GWL_STYLE = -16;
// Negative offsets name the system's own fields; offsets from 0 up reach a window's extra bytes.
constexpr INT GWL_EXSTYLE = -20;
constexpr INT GWW_HINSTANCE = -6;
constexpr INT GWW_HWNDPARENT = -8;
constexpr INT GWW_ID = -12;

// System metrics.
constexpr INT SM_CXSCREEN = 0;
constexpr INT SM_CYSCREEN = 1;
constexpr INT SM_PENWINDOWS = 41;

// Virtual keys.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_CAPITAL = 0x14;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
// The function keys follow one another, so VK_F1 + 3 is F4.
constexpr WPARAM VK_F1 = 0x70;

// Global memory.
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// GDI.
constexpr INT BLACK_BRUSH = 4;
constexpr INT TRANSPARENT = 1;
constexpr INT OPAQUE = 2;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;
constexpr DWORD BI_RGB = 0;
// Asks Windows to give the entry a palette slot of its own instead of matching it to an equal
// colour.
constexpr BYTE PC_NOCOLLAPSE = 0x04;

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// The palette record with room for the 256 entries the program uses.
struct LOGPALETTE {
    // Windows expects 0x0300 here.
    WORD palVersion;
    // How many entries of the array below are in use, at most 256.
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[256];
};

struct BITMAPINFOHEADER {
    // The size of this header itself, 40 bytes.
    DWORD biSize;
    LONG biWidth;
    // In a device-independent bitmap a positive height means that the bottom row is stored first.
    LONG biHeight;
    WORD biPlanes;
    // Rows are padded to a multiple of four bytes: at 8 bits, a width of 5 takes 8 bytes a row.
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // 0 stands for the full table of the bit depth, 256 colours at 8 bits.
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// A bitmap header with its colour table; with DIB_PAL_COLORS the table holds palette indices.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    WORD bmiColors[256];
};

} // namespace win16
