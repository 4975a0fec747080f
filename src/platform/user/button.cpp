// Push buttons, the default push button, automatic check boxes and group boxes.
#include "platform/gdi/gdi.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"

#include <map>
#include <string>

namespace win16::controls {
namespace {

// Draws push buttons, check boxes and group boxes, and turns the mouse and the space bar into
// clicks. A map holds each window's state from WM_CREATE to WM_DESTROY, while the kind is read
// from the low four style bits whenever it is needed. Input changes the state and asks for a
// repaint, and WM_PAINT later draws what the map then holds. A completed press ends in Click,
// which tells the parent.
struct Button {
    WORD check = 0;
    bool pressed = false;
    bool focused = false;
    bool captured = false;
};

std::map<HWND, Button> buttons;

DWORD Kind(HWND w) {
    return DWORD(GetWindowLong(w, GWL_STYLE)) & 0xF;
}

std::string Text(HWND w) {
    char buffer[256];
    GetWindowText(w, buffer, sizeof buffer);
    return buffer;
}

bool Inside(HWND w, LPARAM lParam) {
    RECT r;
    GetClientRect(w, &r);
    // While captured, the mouse can be left of or above the button: 0xFFFB must read as -5, not as
    // 65531.
    int x = std::int16_t(LOWORD(DWORD(lParam))), y = std::int16_t(HIWORD(DWORD(lParam)));
    return x >= 0 && y >= 0 && x < r.right && y < r.bottom;
}

void Click(HWND w) {
    if (Kind(w) == BS_AUTOCHECKBOX) {
        // Toggled before the parent is told, so that a handler asking for BM_GETCHECK gets the new
        // mark.
        buttons[w].check ^= 1;
        Repaint(w);
    }
    Notify(w, BN_CLICKED);
}

void PaintPush(HWND w, HDC dc, const Button& b, const RECT& r) {
    using namespace paint;
    bool isDefault = Kind(w) == BS_DEFPUSHBUTTON;
    Fill(dc, 0, 0, r.right, r.bottom, DialogBack);
    Fill(dc, 1, 1, r.right - 1, r.bottom - 1, Face);
    // Each of the two frames stops a pixel short on two sides, which leaves the four corner pixels
    // in the dialog's colour.
    Frame(dc, 1, 0, r.right - 1, r.bottom, Black);
    Frame(dc, 0, 1, r.right, r.bottom - 1, Black);
    // The edges start inside the border, which is one pixel thicker on the default button.
    int in = isDefault ? 2 : 1;
    if (isDefault) {
        Frame(dc, 1, 1, r.right - 1, r.bottom - 1, Black);
    }
    // A pressed button's label and focus frame move one pixel right and down.
    int shift = b.pressed ? 1 : 0;
    if (b.pressed) {
        Fill(dc, in, in, r.right - in, in + 1, Shadow);
        Fill(dc, in, in, in + 1, r.bottom - in, Shadow);
    } else {
        Fill(dc, in, in, r.right - in - 1, in + 1, White);
        Fill(dc, in, in, in + 1, r.bottom - in - 1, White);
        Fill(dc, in, r.bottom - in - 2, r.right - in, r.bottom - in, Shadow);
        Fill(dc, r.right - in - 2, in, r.right - in, r.bottom - in, Shadow);
    }
    std::string text = Text(w);
    COLORREF color = IsWindowEnabled(w) ? Black : Grey;
    Label(dc, shift, shift, r.right + shift, r.bottom + shift, text, Center | Middle, color);
    if (b.focused) {
        int tw = LabelWidth(dc, text);
        int th = HIWORD(GetTextExtent(dc, "Xg", 2));
        int x0 = (r.right - tw) / 2 - 2 + shift, y0 = (r.bottom - th) / 2 - 1 + shift;
        DottedFrame(dc, x0, y0, x0 + tw + 4, y0 + th + 2);
    }
}

void PaintCheckBox(HWND w, HDC dc, const Button& b, const RECT& r) {
    using namespace paint;
    Fill(dc, 0, 0, r.right, r.bottom, DialogBack);
    // The box grows with the font, so that it keeps its size beside the text on any screen.
    int box = std::max(13, int(HIWORD(GetTextExtent(dc, "Xg", 2))) * 13 / 15);
    int top = (r.bottom - box) / 2;
    Fill(dc, 0, top, box, top + box, b.pressed ? Face : White);
    Frame(dc, 0, top, box, top + box, Black);
    if (b.check) {
        // Draws both diagonals at once, two pixels clear of the edges: in a box of 13, i runs from
        // 2 to 10.
        for (int i = 2; i < box - 2; ++i) {
            Fill(dc, i, top + i, i + 1, top + i + 1, Black);
            Fill(dc, i, top + box - 1 - i, i + 1, top + box - i, Black);
        }
    }
    std::string text = Text(w);
    COLORREF color = IsWindowEnabled(w) ? Black : Grey;
    Label(dc, box + 4, 0, r.right, r.bottom, text, Middle, color);
    if (b.focused) {
        int tw = LabelWidth(dc, text);
        int th = HIWORD(GetTextExtent(dc, "Xg", 2));
        int y0 = (r.bottom - th) / 2 - 1;
        DottedFrame(dc, box + 2, y0, std::min<int>(box + 4 + tw + 2, r.right), y0 + th + 2);
    }
}

void PaintGroupBox(HWND w, HDC dc, const RECT& r) {
    using namespace paint;
    std::string text = Text(w);
    int th = HIWORD(GetTextExtent(dc, "Xg", 2));
    // The top line runs at half the text's height, so that the title sits on it.
    Frame(dc, 0, th / 2, r.right, r.bottom, Black);
    int tw = LabelWidth(dc, text);
    // Wipes the line behind the title, two pixels beyond the text at either end: the label starts
    // at 8.
    Fill(dc, 6, 0, 10 + tw, th, DialogBack);
    Label(dc, 8, 0, r.right, th, text, 0, IsWindowEnabled(w) ? Black : Grey);
}

void Paint(HWND w) {
    HDC dc = GetDC(w);
    RECT r;
    GetClientRect(w, &r);
    const Button& b = buttons[w];
    switch (Kind(w)) {
    case BS_AUTOCHECKBOX:
        PaintCheckBox(w, dc, b, r);
        break;
    case BS_GROUPBOX:
        PaintGroupBox(w, dc, r);
        break;
    default:
        PaintPush(w, dc, b, r);
        break;
    }
    ReleaseDC(w, dc);
}

} // namespace

void ResetButtons() {
    buttons.clear();
}

LRESULT ButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    bool group = Kind(w) == BS_GROUPBOX;
    switch (m) {
    case WM_CREATE:
        buttons[w] = Button{};
        return 0;
    case WM_DESTROY:
        buttons.erase(w);
        return 0;
    case WM_PAINT:
        Paint(w);
        // Drawing through GetDC does not mark the window as painted; the default processing does.
        return DefWindowProc(w, m, wp, lp);
    case WM_GETDLGCODE:
        // As a static, a group box hands its mnemonic on to the next tab stop instead of being
        // clicked.
        return group ? DLGC_STATIC : DLGC_BUTTON;
    case WM_SETFOCUS:
        buttons[w].focused = true;
        Repaint(w);
        return 0;
    case WM_KILLFOCUS:
        buttons[w].focused = false;
        // Losing the focus with space held down cancels the press: the later WM_KEYUP finds
        // nothing pressed.
        buttons[w].pressed = false;
        Repaint(w);
        return 0;
    case WM_LBUTTONDOWN:
        if (group) {
            return 0;
        }
        SetFocus(w);
        // captured says that the press began here; pressed then follows whether the mouse is still
        // over the button.
        buttons[w].pressed = buttons[w].captured = true;
        SetCapture(w);
        Repaint(w);
        return 0;
    case WM_MOUSEMOVE:
        // Repaints only when the mouse crosses the button's edge.
        if (buttons[w].captured && buttons[w].pressed != Inside(w, lp)) {
            buttons[w].pressed = Inside(w, lp);
            Repaint(w);
        }
        return 0;
    case WM_LBUTTONUP:
        if (buttons[w].captured) {
            ReleaseCapture();
            bool wasPressed = buttons[w].pressed;
            buttons[w].pressed = buttons[w].captured = false;
            Repaint(w);
            if (wasPressed) {
                // Last, with the state already cleared, because the parent's handler may destroy
                // this button.
                Click(w);
            }
        }
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_SPACE && !group) {
            // Key repeat merely sets this again; the click waits for the key to come up.
            buttons[w].pressed = true;
            Repaint(w);
        }
        return 0;
    case WM_KEYUP:
        if (wp == VK_SPACE && buttons[w].pressed) {
            buttons[w].pressed = false;
            Repaint(w);
            Click(w);
        }
        return 0;
    case BM_GETCHECK:
        return buttons[w].check;
    case BM_SETCHECK:
        buttons[w].check = wp;
        Repaint(w);
        return 0;
    case BM_SETSTYLE: {
        Window* win = window_manager::Find(w);
        if (win) {
            // Changes the kind and leaves the other style bits alone; the dialog manager moves the
            // default frame this way.
            win->style = (win->style & ~DWORD(0xF)) | (DWORD(wp) & 0xF);
        }
        Repaint(w);
        return 0;
    }
    default:
        return DefControlProc(w, m, wp, lp);
    }
}

} // namespace win16::controls
