// Host events become the messages the old system sent: keys, pointer, activation, closing.
#include "platform/user/input.h"

#include "platform/gdi/screen.h"
#include "platform/kernel/charset.h"
#include "platform/system.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string.h>
#include <string>
#include <utility>
#include <vector>

namespace win16 {
namespace {

struct State {
    POINT cursor;
    HCURSOR shape = 0;
    bool shapeShown = false; // the host has been told the shape at least once
    HWND capture = 0;
    std::array<bool, 256> keys{};
    WPARAM buttons = 0;
    bool appActive = true;
    HWND keyDownTarget = 0; // where the key just pressed went, for the character it typed
    bool resizeDue = false; // the screen changed size while a dialog was open
};

State state;

WPARAM MouseKeys() {
    WPARAM k = state.buttons;
    if (state.keys[VK_SHIFT]) {
        k |= MK_SHIFT;
    }
    if (state.keys[VK_CONTROL]) {
        k |= MK_CONTROL;
    }
    return k;
}

HWND PointerTarget() {
    if (state.capture && IsWindow(state.capture)) {
        return state.capture;
    }
    return window_manager::WindowAt(state.cursor.x, state.cursor.y);
}

// Input for a window that a modal dialog has disabled goes nowhere.
bool Disabled(HWND w) {
    for (HWND p = w; p; p = GetParent(p)) {
        if (!IsWindowEnabled(p)) {
            return true;
        }
        if (!(GetWindowLong(p, GWL_STYLE) & LONG(WS_CHILD))) {
            break;
        }
    }
    return false;
}

void PostPointer(UINT message) {
    HWND target = PointerTarget();
    if (!target || (message != WM_MOUSEMOVE && Disabled(target))) {
        return;
    }
    POINT o = window_manager::ClientOrigin(target);
    SendMessage(target, WM_SETCURSOR, target, MAKELPARAM(1, WORD(message)));
    PostMessage(target, message, MouseKeys(),
                MAKELPARAM(WORD(state.cursor.x - o.x), WORD(state.cursor.y - o.y)));
}

HWND KeyTarget() {
    if (HWND f = GetFocus()) {
        return f;
    }
    return GetActiveWindow();
}

void Key(const HostEvent& e, bool down) {
    int vk = std::clamp(e.vk, 0, 255);
    bool wasDown = state.keys[vk];
    state.keys[vk] = down;
    state.keys[VK_SHIFT] = e.shift || (vk == VK_SHIFT && down);
    state.keys[VK_CONTROL] = e.ctrl || (vk == VK_CONTROL && down);
    state.keys[VK_MENU] = e.alt || (vk == VK_MENU && down);
    HWND target = KeyTarget();
    if (!target) {
        return;
    }
    // The desktop's window switching and task list arrive as the system commands they were.
    if (down && (vk == VK_TAB || vk == VK_ESCAPE) && (e.alt || e.ctrl)) {
        WPARAM command = e.ctrl && !e.alt          ? SC_TASKLIST
                         : vk == VK_TAB && e.shift ? SC_PREVWINDOW
                                                   : SC_NEXTWINDOW;
        if (HWND active = GetActiveWindow()) {
            PostMessage(active, WM_SYSCOMMAND, command, 0);
        }
        return;
    }
    if (down) {
        state.keyDownTarget = target;
    }
    bool system = e.alt && !e.ctrl;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    DWORD flags = 1;
    if (system) {
        flags |= 1u << 29;
    }
    if (down ? (e.repeat || wasDown) : true) {
        flags |= 1u << 30;
    }
    if (!down) {
        flags |= 1u << 31;
    }
    PostMessage(target, message, WPARAM(vk), LPARAM(flags));
}

void Text(const HostEvent& e) {
    // The character of a key belongs where its key-down went, as WM_CHAR made from it would:
    // the key that wakes the saver does not type into the password prompt it opens.
    HWND target =
        state.keyDownTarget && IsWindow(state.keyDownTarget) ? state.keyDownTarget : KeyTarget();
    if (!target) {
        return;
    }
    std::optional<std::string> bytes =
        controls::TakesUtf8(target) ? std::optional(e.text) : AnsiFromUtf8(e.text);
    if (!bytes) {
        MessageBeep(0); // a character Windows-1252 cannot hold is refused, never mangled
        return;
    }
    for (char c : *bytes) {
        PostMessage(target, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
    }
    explicit_bzero(bytes->data(), bytes->size());
}

void Button(const HostEvent& e, bool down) {
    static constexpr UINT Down[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr UINT Up[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    static constexpr WPARAM Mask[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
    int b = std::clamp(e.button, 0, 2);
    state.cursor = {INT(e.x), INT(e.y)};
    if (down) {
        state.buttons |= Mask[b];
        PostPointer(Down[b]);
    } else {
        state.buttons &= ~Mask[b];
        PostPointer(Up[b]);
    }
}

// The wheel turns for the window under the pointer, as the pointer's other messages do.
void Wheel(const HostEvent& e) {
    state.cursor = {INT(e.x), INT(e.y)};
    HWND target = PointerTarget();
    if (!target || Disabled(target) || e.wheel == 0) {
        return;
    }
    const int turn = std::clamp(e.wheel, -32767 / WHEEL_DELTA, 32767 / WHEEL_DELTA) * WHEEL_DELTA;
    PostMessage(target, WM_MOUSEWHEEL, WPARAM(INT(turn)),
                MAKELPARAM(WORD(state.cursor.x), WORD(state.cursor.y)));
}

// A desktop window the person resized takes the new size, and hears of it.
void Resize(const HostEvent& e) {
    HWND w = window_manager::WindowOfHost(e.window);
    if (!w || e.w <= 0 || e.h <= 0) {
        return;
    }
    RECT r;
    GetWindowRect(w, &r);
    if (r.right - r.left == e.w && r.bottom - r.top == e.h) {
        return;
    }
    MoveWindow(w, r.left, r.top, INT(e.w), INT(e.h), TRUE);
    RECT client;
    GetClientRect(w, &client);
    SendMessage(w, WM_SIZE, 0, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
}

// The window a modal dialog stands in for: the enabled window it owns, if any.
HWND EnabledPopupOf(HWND w) {
    std::vector<HWND> tops = window_manager::TopLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (Window* p = window_manager::Find(*it); p && p->owner == w && IsWindowEnabled(*it)) {
            return *it;
        }
    }
    return 0;
}

void Activation(bool active, int hostWindow) {
    HWND target = window_manager::WindowOfHost(hostWindow);
    if (active && target && !IsWindowEnabled(target)) {
        // A click on a window under a modal dialog brings the dialog forward instead.
        for (HWND popup = EnabledPopupOf(target); popup; popup = EnabledPopupOf(popup)) {
            target = popup;
        }
        if (Window* w = window_manager::Find(target); w && w->ownsHostWindow) {
            TheHost().FocusWindow(w->hostWindow);
        }
    }
    if (active && target && target != GetActiveWindow() && IsWindowEnabled(target)) {
        if (!state.appActive) {
            state.appActive = true;
            SendMessage(target, WM_ACTIVATEAPP, 1, 0);
        }
        SetActiveWindow(target);
        return;
    }
    if (state.appActive == active) {
        return;
    }
    state.appActive = active;
    HWND w = GetActiveWindow();
    if (!w) {
        return;
    }
    if (active) {
        SendMessage(w, WM_ACTIVATEAPP, 1, 0);
        SendMessage(w, WM_NCACTIVATE, 1, 0);
        SendMessage(w, WM_ACTIVATE, 1, 0);
    } else {
        // The host has moved its focus already; the program hears of it as the old system said it.
        SendMessage(w, WM_NCACTIVATE, 0, 0);
        SendMessage(w, WM_ACTIVATE, 0, 0);
        SendMessage(w, WM_ACTIVATEAPP, 0, 0);
    }
}

void Quit() {
    for (HWND w : window_manager::TopLevelWindows()) {
        DestroyWindow(w);
    }
    PostQuitMessage(0);
}

} // namespace

BOOL GetCursorPos(POINT* point) {
    if (!point) {
        return FALSE;
    }
    *point = state.cursor;
    return TRUE;
}

void SetCursorPos(INT x, INT y) {
    Host& host = TheHost();
    x = INT(std::clamp<int>(x, 0, std::max(host.ScreenWidth() - 1, 0)));
    y = INT(std::clamp<int>(y, 0, std::max(host.ScreenHeight() - 1, 0)));
    state.cursor = {x, y};
    host.MovePointer(x, y);
    PostPointer(WM_MOUSEMOVE);
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = std::exchange(state.shape, cursor);
    if (old != cursor || !state.shapeShown) {
        state.shapeShown = true;
        TheHost().SetCursor(cursor ? HostCursor::Arrow : HostCursor::None);
    }
    return old;
}

HCURSOR LoadCursor(HINSTANCE instance, UINT id) {
    return instance == 0 && id == IDC_ARROW ? HCURSOR(IDC_ARROW) : HCURSOR(0);
}

HWND SetCapture(HWND window) {
    return std::exchange(state.capture, window);
}

void ReleaseCapture() {
    state.capture = 0;
}

void MessageBeep(UINT) {
    TheHost().Beep();
}

INT GetKeyState(INT vk) {
    int state = input::KeyDown(vk) ? 0x8000 : 0;
    if (vk == INT(VK_CAPITAL) && TheHost().KeyboardState().capsLock) {
        state |= 1;
    }
    return INT(std::int16_t(state));
}

void TypeWakingKeyInto(HWND window) {
    if (state.keyDownTarget && IsWindow(window)) {
        state.keyDownTarget = window;
    }
}

INT GetKeyboardLayoutTitle(char* buffer, INT capacity) {
    if (!buffer || capacity <= 0) {
        return 0;
    }
    std::string title = AnsiFromUtf8Lossy(TheHost().KeyboardState().layout);
    std::size_t n = std::min(title.size(), std::size_t(capacity - 1));
    std::memcpy(buffer, title.data(), n);
    buffer[n] = 0;
    return INT(n);
}

namespace input {

void Reset() {
    state = State{};
}

bool KeyDown(int vk) {
    return vk >= 0 && vk < 256 && state.keys[vk];
}

bool Pump() {
    Host& host = TheHost();
    HostEvent e;
    bool any = false;
    if (state.resizeDue && !dialogs::Current()) {
        state.resizeDue = false;
        Quit();
        return true;
    }
    // One event at a time: its message goes to the window that has the focus when the event
    // is taken, after the messages before it have been handled, as the old system did.
    if (host.PollEvent(e)) {
        any = true;
        HWND keyDownTarget = std::exchange(state.keyDownTarget, HWND(0));
        if (e.kind == HostEvent::Kind::Text) {
            state.keyDownTarget = keyDownTarget;
        }
        // Desktop windows report their own pixels; the screen reports screen pixels.
        if (HWND w = window_manager::WindowOfHost(e.window);
            w && e.window != window_manager::ScreenHostWindow()) {
            RECT r;
            GetWindowRect(w, &r);
            e.x += r.left;
            e.y += r.top;
        }
        switch (e.kind) {
        case HostEvent::Kind::KeyDown:
            Key(e, true);
            break;
        case HostEvent::Kind::KeyUp:
            Key(e, false);
            break;
        case HostEvent::Kind::Text:
            Text(e);
            explicit_bzero(e.text.data(), e.text.size());
            break;
        case HostEvent::Kind::PointerMove:
            state.cursor = {INT(e.x), INT(e.y)};
            PostPointer(WM_MOUSEMOVE);
            break;
        case HostEvent::Kind::ButtonDown:
            Button(e, true);
            break;
        case HostEvent::Kind::ButtonUp:
            Button(e, false);
            break;
        case HostEvent::Kind::Wheel:
            Wheel(e);
            break;
        case HostEvent::Kind::Resize:
            Resize(e);
            break;
        case HostEvent::Kind::FocusLost:
            Activation(false, e.window);
            break;
        case HostEvent::Kind::FocusGained:
            Activation(true, e.window);
            break;
        case HostEvent::Kind::Expose:
            screen::MarkChanged(e.x, e.y, e.w, e.h);
            break;
        case HostEvent::Kind::CloseRequest: {
            HWND w = window_manager::WindowOfHost(e.window);
            if (!w) {
                w = GetActiveWindow();
            }
            if (w && IsWindowEnabled(w)) {
                PostMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            break;
        }
        case HostEvent::Kind::Quit:
            Quit();
            break;
        case HostEvent::Kind::Resized:
            // The program starts again in the new size, but not under a prompt being typed into.
            if (dialogs::Current()) {
                state.resizeDue = true;
            } else {
                Quit();
            }
            break;
        case HostEvent::Kind::Refused:
            if (HWND target = KeyTarget()) {
                PostMessage(target, WM_REFUSEDKEY, 0, 0);
            }
            break;
        }
    }
    return any;
}

} // namespace input
} // namespace win16
