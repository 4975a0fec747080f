// Static text, word-wrapped with its mnemonic underlined, and static icons.
#include "platform/gdi/gdi.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"

#include <map>
#include <string>

namespace win16::controls {
namespace {

// Icons by window, kept outside the Window record; the entry has to go at WM_DESTROY, or a later
// window given the same handle would inherit it.
std::map<HWND, HICON> icons;

void Paint(HWND w) {
    HDC dc = GetDC(w);
    RECT r;
    GetClientRect(w, &r);
    paint::Fill(dc, 0, 0, r.right, r.bottom, paint::DialogBack);
    // The low four bits of the style hold the kind of static control, so the other style bits are
    // masked off before comparing.
    if ((DWORD(GetWindowLong(w, GWL_STYLE)) & 0xF) == SS_ICON) {
        paint::Icon(dc, 0, 0, icons[w]);
    } else {
        char text[512];
        GetWindowText(w, text, sizeof text);
        paint::Label(dc, 0, 0, r.right, r.bottom, text, paint::Wrap,
                     IsWindowEnabled(w) ? paint::Black : paint::Grey);
    }
    ReleaseDC(w, dc);
}

} // namespace

void ResetStatics() {
    icons.clear();
}

LRESULT StaticProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_DESTROY:
        icons.erase(w);
        return 0;
    case WM_PAINT:
        Paint(w);
        return DefWindowProc(w, m, wp, lp);
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case STM_SETICON: {
        // Looking up a window without an icon adds an entry of 0, so the first STM_SETICON returns
        // 0 as the previous icon.
        HICON old = icons[w];
        icons[w] = HICON(wp);
        Repaint(w);
        return old;
    }
    default:
        return DefControlProc(w, m, wp, lp);
    }
}

} // namespace win16::controls
