// Registration of the standard controls and what they share.
#include "platform/user/controls.h"

#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"

#include <initializer_list>

namespace win16::controls {

// Registers the standard control classes and gives their procedures shared helpers. Notify sends,
// so the parent's handler has finished before the control goes on, while Repaint only marks the
// window for a later WM_PAINT.
void Register() {
    struct Class {
        const char* name;
        WNDPROC proc;
    };
    for (Class c :
         {Class{"BUTTON", ButtonProc}, Class{"EDIT", EditProc}, Class{"STATIC", StaticProc}}) {
        WNDCLASS wc{};
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        RegisterClass(&wc);
    }
}

void Reset() {
    ResetButtons();
    ResetEdits();
    ResetStatics();
}

void Notify(HWND control, WORD code) {
    HWND parent = GetParent(control);
    // A control without a parent has nobody to tell, and the code is dropped.
    if (parent) {
        SendMessage(parent, WM_COMMAND, GetWindowWord(control, GWW_ID), MAKELPARAM(control, code));
    }
}

void Repaint(HWND window) {
    InvalidateRect(window, nullptr, TRUE);
}

LRESULT DefControlProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_ERASEBKGND:
        return 1;
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The new text or state is stored first; the repaint then shows it, and the default's
        // result is still returned.
        LRESULT r = DefWindowProc(w, m, wp, lp);
        Repaint(w);
        return r;
    }
    default:
        return DefWindowProc(w, m, wp, lp);
    }
}

} // namespace win16::controls
