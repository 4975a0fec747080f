// Window classes and windows: creation, destruction, geometry, focus and activation.
#pragma once

#include "platform/types.h"

namespace win16 {

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    INT cbClsExtra = 0;
    INT cbWndExtra = 0;
    HINSTANCE hInstance = 0;
    HICON hIcon = 0;
    HCURSOR hCursor = 0;
    HBRUSH hbrBackground = 0;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

struct CREATESTRUCT {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    INT cy, cx, y, x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

ATOM RegisterClass(const WNDCLASS* wc);
// Registers a class by name for its instance; 0 when the name is taken or the record is bad.

BOOL UnregisterClass(const char* name, HINSTANCE instance);
// Removes a class no window uses any more.

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, INT x,
                    INT y, INT width, INT height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param);
// Makes a window and sends it WM_CREATE before returning; 0 when that fails or WM_CREATE says -1.

BOOL DestroyWindow(HWND window);
// Sends WM_DESTROY, destroys the children, then the window; FALSE for no window.

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
// Grows a client rectangle to the window rectangle the style needs.

constexpr int FrameWidth = 4;
constexpr int CaptionHeight = 18;

BOOL IsWindow(HWND window);
HWND GetDesktopWindow();
// The window that stands for the whole screen.

void GetWindowRect(HWND window, RECT* rect);
// The window's rectangle in screen pixels.

void GetClientRect(HWND window, RECT* rect);
// The client area: left = top = 0, right and bottom its width and height.

BOOL MoveWindow(HWND window, INT x, INT y, INT width, INT height, BOOL repaint);
BOOL ShowWindow(HWND window, INT show);
void InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Asks for WM_PAINT of the window and, below it, of its children.

BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
// Enables or disables input to the window; returns TRUE when it was disabled before.

BOOL IsWindowEnabled(HWND window);
LONG GetWindowLong(HWND window, INT index);
WORD GetWindowWord(HWND window, INT index);
HWND GetParent(HWND window);
BOOL SetWindowText(HWND window, const char* text);
INT GetWindowText(HWND window, char* buffer, INT capacity);

HWND SetFocus(HWND window);
// Gives the keyboard focus to the window and returns the one that had it.

HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once and returns its result; 0 for no window.

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The platform's default processing of a window's messages.

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr INT SW_HIDE = 0;
constexpr INT SW_SHOWNORMAL = 1;
constexpr INT SW_SHOW = 5;

} // namespace win16
