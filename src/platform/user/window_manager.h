// The platform's own view of its windows, shared by the message queue, input, GDI and screen.
#pragma once

#include "platform/gdi/surface.h"
#include "platform/types.h"
#include "platform/user/window.h"

#include <memory>
#include <string>
#include <vector>

namespace win16 {

struct Window {
    HWND handle = 0;
    HWND parent = 0; // 0 for a top-level window
    HWND owner = 0;
    WNDPROC proc = nullptr;
    UINT classStyle = 0;
    HBRUSH background = 0;
    HCURSOR cursor = 0;
    std::string className;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HINSTANCE instance = 0;
    WORD id = 0;
    RECT rect;       // in the parent's client coordinates; screen coordinates for top level
    RECT clientRect; // the client area inside `rect`, in the window's own coordinates
    std::unique_ptr<Surface> surface; // top-level windows only
    int hostWindow = 0;               // the host window it shows in (top level)
    bool ownsHostWindow = false;      // a desktop window of its own, not the shared screen
    bool drawsFrame = false;          // the platform draws its frame and caption
    bool dialogFont = false;          // its device contexts use the dialogs' font
    std::vector<WORD> extraWords;
    bool destroying = false;
};

namespace window_manager {

void Reset();
// Forgets every class and window, as at start-up.

Window* Find(HWND window);
// The live window with this handle, or null.

std::vector<HWND> TopLevelWindows();
// Visible top-level windows from the bottom of the stack to the top.

HWND WindowAt(int screenX, int screenY);
// The topmost visible window under a screen point, children included; 0 over the desktop.

POINT ClientOrigin(HWND window);
// Screen position of the window's client area.

HWND TopLevelOf(HWND window);

std::vector<HWND> ChildrenOf(HWND parent);
// The window's children in the order they were made.

void Invalidate(HWND window);
// Marks the window's whole area as changed on the screen.

void BringToTop(HWND window);

int ScreenHostWindow();
// The host window of the saver's screen, 0 while there is none.

HWND WindowOfHost(int hostWindow);
// The top-level window that owns a desktop host window; the active one for the screen.

unsigned Generation();
// Changes whenever a window is made, destroyed, moved, shown, hidden or restacked.

} // namespace window_manager
} // namespace win16
