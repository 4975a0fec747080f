// Classes, windows and their stacking, focus and activation; DefWindowProc.
#include "platform/user/window.h"

#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/kernel/charset.h"
#include "platform/system.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/window_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <unordered_map>

namespace win16 {
namespace {

// Keeps the window classes, the windows, their stacking, focus and activation in one State, and
// ties visible top-level windows to windows of the host. CreateWindowEx builds a Window from its
// class, enters it in the table and stack, sends WM_CREATE and then shows and activates it;
// DestroyWindow takes it apart again. Messages reach a window's procedure through SendMessage, and
// DefWindowProc supplies default answers that often call back into the functions here. A procedure
// may destroy windows while it runs, so a pointer from Find holds only until its window is
// destroyed, and handles are what should be kept across a send.
constexpr HWND DesktopHandle = 1;

struct WindowClass {
    WNDCLASS record;
    // A copy of the class name, so that lookups do not depend on the caller's string.
    std::string name;
};

struct State {
    std::vector<WindowClass> classes;
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> stack; // top-level windows, bottom first
    // Starts at 2 because 0 means no window and 1 is the desktop.
    HWND nextHandle = 2;
    HWND focus = 0;
    HWND active = 0;
    // Goes up on restacking, invalidation and destruction, so a caller can compare it with the
    // value it saw last to learn whether anything changed.
    unsigned generation = 1;
    // The host window of the saver's screen, or 0 while none is open; it decides whether later
    // windows share that screen or get a host window of their own.
    int screenHost = 0;
};

State state;

// Compares names without regard to case. The pointer is into the class vector, so registering or
// unregistering a class can make it stale.
WindowClass* FindClass(const char* name) {
    for (WindowClass& c : state.classes) {
        if (strcasecmp(c.name.c_str(), name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

// Skips handles still in use, and the reserved 0 and 1 should the counter wrap round.
HWND NewHandle() {
    while (state.windows.count(state.nextHandle) || state.nextHandle <= DesktopHandle) {
        ++state.nextHandle;
    }
    return state.nextHandle++;
}

// Owned windows share their owner's band, so a dialog of the saver stays above the saver.
bool IsTopmost(HWND h) {
    // Follows the chain of owners upwards; an owner that no longer exists ends it with false.
    Window* w = window_manager::Find(h);
    return w && ((w->exStyle & WS_EX_TOPMOST) || (w->owner && IsTopmost(w->owner)));
}

void Restack(HWND h) {
    ++state.generation;
    // Taken out first, so that the window is in the stack just once. With A, B and a topmost T
    // from the bottom up, restacking A gives B, A, T.
    std::erase(state.stack, h);
    // A topmost window goes above every window; others go above every non-topmost one.
    auto at = state.stack.end();
    if (!IsTopmost(h)) {
        at = std::find_if(state.stack.begin(), state.stack.end(), IsTopmost);
    }
    state.stack.insert(at, h);
}

// The right and bottom edges are outside, so two windows side by side do not both claim the pixel
// where they meet.
bool Contains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool CoversScreen(const Window& w) {
    Host& host = TheHost();
    return w.rect.left <= 0 && w.rect.top <= 0 && w.rect.right >= host.ScreenWidth() &&
           w.rect.bottom >= host.ScreenHeight();
}

// On the saver's screen a dialog stays on the primary monitor, never across a seam: one
// centred on the whole screen is centred there, any other is moved inside it.
void KeepOnPrimaryMonitor(Window& w) {
    if (w.parent || !state.screenHost || w.hostWindow == state.screenHost || w.ownsHostWindow) {
        return;
    }
    Host& host = TheHost();
    HostRect m = host.PrimaryMonitor();
    int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    int x = w.rect.left, y = w.rect.top;
    // One pixel of slack absorbs the rounding of the halves: a window 301 wide at 361 on a screen
    // of 1024 has its middle at 511, against 512.
    bool centred = std::abs(x + width / 2 - host.ScreenWidth() / 2) <= 1 &&
                   std::abs(y + height / 2 - host.ScreenHeight() / 2) <= 1;
    if (centred) {
        x = m.x + m.w / 2 - width / 2;
        y = m.y + m.h / 2 - height / 2;
    }
    // The left and top edges win when the window is larger than the monitor, since the max is
    // applied last.
    x = std::max(m.x, std::min(x, m.x + m.w - width));
    y = std::max(m.y, std::min(y, m.y + m.h - height));
    if (x != w.rect.left || y != w.rect.top) {
        w.rect = {INT(x), INT(y), INT(x + width), INT(y + height)};
        window_manager::Invalidate(w.handle);
    }
}

// A topmost window over the whole screen is a saver's: it opens the screen, holds the keyboard
// and pointer, and every later window is drawn above it there. Without a screen each visible
// top-level window is a desktop window of its own.
bool OpensTheScreen(const Window& w) {
    return !w.parent && !state.screenHost && (w.exStyle & WS_EX_TOPMOST) && CoversScreen(w);
}

// Gives a top-level window its place on the host: it opens the saver's screen, joins the one
// already open, or gets a host window of its own. A window that has a place already is left alone,
// so a second call does nothing.
void ShowOnHost(Window& w) {
    Host& host = TheHost();
    if (w.parent || w.hostWindow) {
        return;
    }
    if (OpensTheScreen(w)) {
        HostWindowSpec request;
        request.screen = true;
        state.screenHost = host.OpenWindow(request);
        w.hostWindow = state.screenHost;
        w.ownsHostWindow = true;
        if (state.screenHost) {
            host.Grab(true);
            // The saver's greys go straight where the host shows them from, if it can.
            w.surface->ShareGreys(
                host.SharedGreys(state.screenHost, w.surface->Width(), w.surface->Height()));
        }
        return;
    }
    if (state.screenHost) {
        // Must come before hostWindow is set, because KeepOnPrimaryMonitor leaves a window alone
        // once it is on the saver's screen.
        KeepOnPrimaryMonitor(w);
        w.hostWindow = state.screenHost;
        return;
    }
    HostWindowSpec request;
    // With no owner the lookup gives null and the request's owner stays at its default.
    if (Window* owner = window_manager::Find(window_manager::TopLevelOf(w.owner))) {
        request.owner = owner->hostWindow;
    }
    request.x = w.rect.left;
    request.y = w.rect.top;
    request.w = w.rect.right - w.rect.left;
    request.h = w.rect.bottom - w.rect.top;
    request.title = Utf8FromAnsi(w.text);
    // A sizing frame lets the person make it as small as a third of the size it opened at.
    if (w.style & WS_THICKFRAME) {
        // The floor of 1 matters for tiny windows: 300 gives 100, but a width of 2 would give 0.
        request.minW = std::max(1, request.w / 3);
        request.minH = std::max(1, request.h / 3);
    }
    w.hostWindow = host.OpenWindow(request);
    w.ownsHostWindow = w.hostWindow != 0;
}

// A window that merely shares the saver's screen just forgets it; the owner of the host window
// closes it.
void HideFromHost(Window& w) {
    if (w.ownsHostWindow) {
        if (w.surface) {
            w.surface->Unshare(); // the host's memory goes with its window
        }
        TheHost().CloseWindow(w.hostWindow);
        if (w.hostWindow == state.screenHost) {
            // From here on new top-level windows open on the desktop again, or may open a new
            // screen.
            state.screenHost = 0;
        }
    }
    w.hostWindow = 0;
    w.ownsHostWindow = false;
}

// Sorted by handle because the map has no useful order; handles are given out upwards, so this is
// the order of creation until the counter wraps. The result is a copy, so callers may destroy
// windows while going through it.
std::vector<HWND> ChildWindows(HWND parent) {
    std::vector<HWND> out;
    for (const auto& [h, w] : state.windows) {
        if (w->parent == parent) {
            out.push_back(h);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Takes x and y in screen coordinates and finds the deepest visible child there, trying later-made
// children first. The parent itself is the answer when no child is hit.
HWND ChildAt(HWND parent, int x, int y) {
    POINT o = window_manager::ClientOrigin(parent);
    std::vector<HWND> kids = ChildWindows(parent);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        Window* k = window_manager::Find(*it);
        if ((k->style & WS_VISIBLE) && Contains(k->rect, x - o.x, y - o.y)) {
            return ChildAt(*it, x, y);
        }
    }
    return parent;
}

} // namespace

namespace window_manager {

// Drops the whole state at once, without sending WM_DESTROY to the windows.
void Reset() {
    state = State{};
}

// Null for 0 and for the desktop, which has no entry in the table. Other windows coming and going
// do not move the Window, as the table holds it by pointer.
Window* Find(HWND h) {
    auto it = state.windows.find(h);
    return it == state.windows.end() ? nullptr : it->second.get();
}

// Bottom first, so whoever draws them in this order ends with the upper windows on top.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> out;
    for (HWND h : state.stack) {
        if (Window* w = Find(h); w && (w->style & WS_VISIBLE)) {
            out.push_back(h);
        }
    }
    return out;
}

// Searches from the top of the stack down. Disabled windows count as hits too.
HWND WindowAt(int x, int y) {
    for (auto it = state.stack.rbegin(); it != state.stack.rend(); ++it) {
        Window* w = Find(*it);
        if (w && (w->style & WS_VISIBLE) && Contains(w->rect, x, y)) {
            return ChildAt(*it, x, y);
        }
    }
    return 0;
}

// Adds up the window and client offsets along the parents. A child at (10, 10) without a frame, in
// a top-level window at (100, 50) whose client area starts at (4, 24), has its origin at (114,
// 84).
POINT ClientOrigin(HWND h) {
    POINT p;
    for (Window* w = Find(h); w; w = Find(w->parent)) {
        p.x += w->rect.left + w->clientRect.left;
        p.y += w->rect.top + w->clientRect.top;
        if (w->parent == 0) {
            break;
        }
    }
    return p;
}

std::vector<HWND> ChildrenOf(HWND parent) {
    return ChildWindows(parent);
}

// Gives the handle itself for a top-level window, and 0 for an unknown handle or a broken chain of
// parents.
HWND TopLevelOf(HWND h) {
    Window* w = Find(h);
    while (w && w->parent) {
        w = Find(w->parent);
    }
    return w ? w->handle : 0;
}

// Marks the whole rectangle of the top-level window as changed on the screen, even when h is a
// small child. It queues no WM_PAINT; that is NeedPaint's work.
void Invalidate(HWND h) {
    ++state.generation;
    HWND top = TopLevelOf(h);
    if (Window* w = Find(top)) {
        screen::MarkChanged(w->rect.left, w->rect.top, w->rect.right - w->rect.left,
                            w->rect.bottom - w->rect.top);
    }
}

unsigned Generation() {
    return state.generation;
}

int ScreenHostWindow() {
    return state.screenHost;
}

HWND WindowOfHost(int hostWindow) {
    // Many windows can share the saver's screen, so the active one stands for it; any other host
    // window has the one window that owns it.
    if (hostWindow && hostWindow == state.screenHost) {
        return state.active;
    }
    for (const auto& [h, w] : state.windows) {
        if (w->ownsHostWindow && w->hostWindow == hostWindow) {
            return h;
        }
    }
    return 0;
}

void BringToTop(HWND h) {
    // Children are not in the stack, so a request for one is ignored.
    if (Find(h) && Find(h)->parent == 0) {
        Restack(h);
        Invalidate(h);
    }
}

} // namespace window_manager

ATOM RegisterClass(const WNDCLASS* wc) {
    // A name already registered, in any case of letters, is refused rather than replaced.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || FindClass(wc->lpszClassName)) {
        return 0;
    }
    state.classes.push_back({*wc, wc->lpszClassName});
    return ATOM(0xC000 + state.classes.size());
}

BOOL UnregisterClass(const char* name, HINSTANCE) {
    WindowClass* c = name ? FindClass(name) : nullptr;
    if (!c) {
        return FALSE;
    }
    for (const auto& [h, w] : state.windows) {
        // A class stays registered while any window made from it exists.
        if (strcasecmp(w->className.c_str(), name) == 0) {
            return FALSE;
        }
    }
    state.classes.erase(state.classes.begin() + (c - state.classes.data()));
    return TRUE;
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, INT x,
                    INT y, INT width, INT height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param) {
    WindowClass* cls = className ? FindClass(className) : nullptr;
    // The parent must be a live window, the desktop or 0.
    if (!cls || (parent && !window_manager::Find(parent) && parent != DesktopHandle)) {
        return 0;
    }
    bool child = (style & WS_CHILD) != 0;
    auto win = std::make_unique<Window>();
    HWND h = NewHandle();
    win->handle = h;
    // A child is placed inside its parent, while any other window merely gets an owner, on which
    // its stacking and lifetime depend. The desktop as owner counts as none.
    win->parent = child ? parent : 0;
    win->owner = child ? 0 : (parent == DesktopHandle ? 0 : parent);
    win->proc = cls->record.lpfnWndProc;
    win->classStyle = cls->record.style;
    win->background = cls->record.hbrBackground;
    win->cursor = cls->record.hCursor;
    win->className = cls->name;
    win->text = title ? title : "";
    win->style = style;
    win->exStyle = exStyle;
    win->instance = instance;
    // For a child the menu argument carries its control number.
    win->id = child ? WORD(menu) : 0;
    // A negative size is taken as 0.
    win->rect = {x, y, INT(x + std::max<int>(width, 0)), INT(y + std::max<int>(height, 0))};
    win->clientRect = {0, 0, INT(win->rect.right - x), INT(win->rect.bottom - y)};
    // On the saver's screen a captioned window gets a frame drawn by the platform; on the
    // desktop the window manager draws it around the client area.
    if (!child && (style & WS_CAPTION) == WS_CAPTION && state.screenHost) {
        RECT frame = {0, 0, 0, 0};
        // Growing an empty rectangle yields the frame's thickness on each side, and the client
        // area shrinks by it; the outer size stays as asked for.
        AdjustWindowRect(&frame, style, FALSE);
        win->drawsFrame = true;
        win->clientRect = {INT(-frame.left), INT(-frame.top),
                           INT(win->rect.right - x - frame.right),
                           INT(win->rect.bottom - y - frame.bottom)};
    }
    if (parent && !child) {
        if (Window* o = window_manager::Find(parent)) {
            win->dialogFont = o->dialogFont;
        }
    }
    // The class gives the extra space in bytes and it is kept as 16-bit words: 4 bytes make two
    // words, read at indexes 0 and 2.
    win->extraWords.assign(std::max(0, int(cls->record.cbWndExtra) / 2), 0);
    if (!child) {
        win->surface = std::make_unique<Surface>();
        // The window is not in the table yet, so giving up here leaves nothing to undo.
        if (!win->surface->Resize(win->rect.right - x, win->rect.bottom - y)) {
            return 0;
        }
    }
    // The window has to be in the table before WM_CREATE, since SendMessage and whatever the
    // procedure calls find it by handle. After the move win is empty, so the code below looks it
    // up again.
    state.windows[h] = std::move(win);
    if (!child) {
        Restack(h);
    }
    // The saver's screen opens before its procedure sets up, so that the display makes it ready
    // meanwhile; any other window shows once made.
    if (Window* made = window_manager::Find(h); (style & WS_VISIBLE) && OpensTheScreen(*made)) {
        ShowOnHost(*made);
    }
    // CREATESTRUCT holds the height before the width and y before x, hence the order here.
    CREATESTRUCT cs{param, instance, menu,        parent, height,    width,
                    y,     x,        LONG(style), title,  className, exStyle};
    FarPointer<CREATESTRUCT> csParam(&cs);
    // An answer of -1 means that the procedure refuses the window, which is then destroyed in the
    // usual way.
    if (SendMessage(h, WM_CREATE, 0, csParam.lParam()) == -1) {
        DestroyWindow(h);
        return 0;
    }
    // The procedure may have destroyed its own window during WM_CREATE without returning -1.
    if (!window_manager::Find(h)) {
        return 0;
    }
    if (style & WS_VISIBLE) {
        window_manager::Invalidate(h);
        message_queue::NeedPaint(h);
        if (!child) {
            // Does nothing for a window that opened the saver's screen above, as it has its host
            // window by now.
            ShowOnHost(*window_manager::Find(h));
            SetActiveWindow(h);
        }
    }
    // Activation runs window procedures too, so the window may be gone by now.
    return window_manager::Find(h) ? h : 0;
}

BOOL DestroyWindow(HWND h) {
    Window* w = window_manager::Find(h);
    // The destroying flag stops a second round when a procedure calls DestroyWindow again from one
    // of the messages below.
    if (!w || w->destroying) {
        return FALSE;
    }
    w->destroying = true;
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    if (wasVisible) {
        // Done while the window is still in the table, because Invalidate needs its rectangle.
        window_manager::Invalidate(h);
    }
    if (state.active == h) {
        SendMessage(h, WM_NCACTIVATE, 0, 0);
        SendMessage(h, WM_ACTIVATE, 0, 0);
    }
    // The window hears WM_DESTROY before its children do, so its procedure can still reach them.
    SendMessage(h, WM_DESTROY, 0, 0);
    for (HWND child : ChildWindows(h)) {
        DestroyWindow(child);
    }
    // Owned windows go with their owner.
    std::vector<HWND> owned;
    // Collected first, because each DestroyWindow erases from the map that this loop walks.
    for (const auto& [oh, ow] : state.windows) {
        if (ow->owner == h) {
            owned.push_back(oh);
        }
    }
    for (HWND o : owned) {
        DestroyWindow(o);
    }
    // Comes after the procedures have run, so that messages they posted to the window on the way
    // are dropped as well.
    message_queue::ForgetWindow(h);
    std::erase(state.stack, h);
    // The focus is simply cleared here, with no WM_KILLFOCUS, also when it points at a window that
    // no longer exists.
    if (state.focus == h || (state.focus && !window_manager::Find(state.focus))) {
        state.focus = 0;
    }
    if (state.active == h) {
        state.active = 0;
    }
    state.windows[h]->surface.reset(); // nothing is left to keep from the host's memory
    HideFromHost(*state.windows[h]);
    state.windows.erase(h);
    ++state.generation;
    if (state.active == 0) {
        // The next window down takes the activation, as it would on the desktop.
        for (auto it = state.stack.rbegin(); it != state.stack.rend(); ++it) {
            Window* next = window_manager::Find(*it);
            if (next && (next->style & WS_VISIBLE) && !(next->style & WS_DISABLED)) {
                // SetActiveWindow reorders the stack and so invalidates the iterator; the loop
                // must end right after it.
                SetActiveWindow(*it);
                break;
            }
        }
    }
    return TRUE;
}

// On the desktop, or for a child or a window without a caption, the rectangle stays as it is and
// the call still succeeds.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL) {
    if (!rect) {
        return FALSE;
    }
    // Only the saver's screen shows frames the platform draws: a modal frame and a caption.
    if ((style & WS_CAPTION) == WS_CAPTION && !(style & WS_CHILD) && state.screenHost) {
        rect->left = INT(rect->left - FrameWidth);
        rect->top = INT(rect->top - FrameWidth - CaptionHeight);
        rect->right = INT(rect->right + FrameWidth);
        rect->bottom = INT(rect->bottom + FrameWidth);
    }
    return TRUE;
}

BOOL IsWindow(HWND h) {
    return h == DesktopHandle || window_manager::Find(h) ? TRUE : FALSE;
}

HWND GetDesktopWindow() {
    return DesktopHandle;
}

void GetWindowRect(HWND h, RECT* rect) {
    if (!rect) {
        return;
    }
    if (h == DesktopHandle) {
        *rect = {0, 0, INT(TheHost().ScreenWidth()), INT(TheHost().ScreenHeight())};
        return;
    }
    Window* w = window_manager::Find(h);
    if (!w) {
        *rect = {};
        return;
    }
    *rect = w->rect;
    // A child's rectangle is kept relative to its parent's client area, so the parent's origin is
    // added to get screen coordinates.
    if (w->parent) {
        POINT o = window_manager::ClientOrigin(w->parent);
        *rect = {INT(rect->left + o.x), INT(rect->top + o.y), INT(rect->right + o.x),
                 INT(rect->bottom + o.y)};
    }
}

// The result starts at (0, 0) and carries just the size, even when a frame shifts the client area
// within the window.
void GetClientRect(HWND h, RECT* rect) {
    if (!rect) {
        return;
    }
    if (h == DesktopHandle) {
        GetWindowRect(h, rect);
        return;
    }
    Window* w = window_manager::Find(h);
    if (!w) {
        *rect = {};
        return;
    }
    *rect = {0, 0, INT(w->clientRect.right - w->clientRect.left),
             INT(w->clientRect.bottom - w->clientRect.top)};
}

BOOL MoveWindow(HWND h, INT x, INT y, INT width, INT height, BOOL) {
    Window* w = window_manager::Find(h);
    if (!w) {
        return FALSE;
    }
    // Marks the old place as changed; the second call below marks the new one.
    window_manager::Invalidate(h);
    RECT old = w->rect;
    w->rect = {x, y, INT(x + width), INT(y + height)};
    if (w->hostWindow) {
        KeepOnPrimaryMonitor(*w);
    }
    // The client area changes by the same amount as the window, which keeps a frame drawn by the
    // platform at its thickness.
    int dw = width - (old.right - old.left), dh = height - (old.bottom - old.top);
    w->clientRect.right = INT(w->clientRect.right + dw);
    w->clientRect.bottom = INT(w->clientRect.bottom + dh);
    // A move without a change of size keeps the surface and its pixels, so no repaint is asked
    // for.
    if (w->surface && (dw || dh)) {
        w->surface->Resize(width, height);
        message_queue::NeedPaint(h);
    }
    window_manager::Invalidate(h);
    return TRUE;
}

// Returns whether the window was visible before. Any value but SW_HIDE shows it in the same way,
// and showing it here does not activate it.
BOOL ShowWindow(HWND h, INT show) {
    Window* w = window_manager::Find(h);
    if (!w) {
        return FALSE;
    }
    bool was = (w->style & WS_VISIBLE) != 0;
    if (show == SW_HIDE) {
        window_manager::Invalidate(h);
        w->style &= ~WS_VISIBLE;
        if (!w->parent) {
            HideFromHost(*w);
        }
    } else {
        w->style |= WS_VISIBLE;
        window_manager::Invalidate(h);
        // A window that was visible already gets neither a paint request nor a new place on the
        // host.
        if (!was) {
            message_queue::NeedPaint(h);
            ShowOnHost(*w);
        }
    }
    return was ? TRUE : FALSE;
}

// The rectangle and the erase flag are ignored: the whole window and all its descendants are asked
// to repaint.
void InvalidateRect(HWND h, const RECT*, BOOL) {
    if (!window_manager::Find(h)) {
        return;
    }
    message_queue::NeedPaint(h);
    for (HWND child : ChildWindows(h)) {
        InvalidateRect(child, nullptr, TRUE);
    }
    window_manager::Invalidate(h);
}

// True when the window and all its parents carry WS_VISIBLE, so a child of a hidden window counts
// as hidden. The desktop is not in the table and is answered at the end.
BOOL IsWindowVisible(HWND h) {

    for (Window* w = window_manager::Find(h); w; w = window_manager::Find(w->parent)) {
        if (!(w->style & WS_VISIBLE)) {
            return FALSE;
        }
        if (!w->parent) {
            return TRUE;
        }
    }
    return h == DesktopHandle ? TRUE : FALSE;
}

BOOL EnableWindow(HWND h, BOOL enable) {
    Window* w = window_manager::Find(h);
    if (!w) {
        return FALSE;
    }
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        // A disabled window may not keep the focus. The flag is set already when SetFocus sends
        // WM_KILLFOCUS.
        if (state.focus == h) {
            SetFocus(0);
        }
    }
    // Equal values mean a real change: it was disabled and is being enabled, or the reverse.
    // Repeating the current state sends nothing.
    if (wasDisabled == bool(enable)) {
        SendMessage(h, WM_ENABLE, enable ? 1 : 0, 0);
        window_manager::Invalidate(h);
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND h) {
    Window* w = window_manager::Find(h);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

LONG GetWindowLong(HWND h, INT index) {
    Window* w = window_manager::Find(h);
    if (!w) {
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return LONG(w->style);
    case GWL_EXSTYLE:
        return LONG(w->exStyle);
    default:
        return 0;
    }
}

// For the extra words the index is in bytes, so index 2 reads the second word; one beyond the end
// gives 0.
WORD GetWindowWord(HWND h, INT index) {
    Window* w = window_manager::Find(h);
    if (!w) {
        return 0;
    }
    switch (index) {
    case GWW_HINSTANCE:
        return w->instance;
    case GWW_HWNDPARENT:
        return w->parent ? w->parent : w->owner;
    case GWW_ID:
        return w->id;
    default:
        if (index >= 0 && std::size_t(index / 2) < w->extraWords.size()) {
            return w->extraWords[index / 2];
        }
        return 0;
    }
}

HWND GetParent(HWND h) {
    Window* w = window_manager::Find(h);
    return w ? (w->parent ? w->parent : w->owner) : 0;
}

// Goes through WM_SETTEXT rather than writing the text directly, so a procedure can handle it in
// its own way. Null counts as empty text.
BOOL SetWindowText(HWND h, const char* text) {
    if (!window_manager::Find(h)) {
        return FALSE;
    }
    FarPointer<const char> p(text ? text : "");
    return SendMessage(h, WM_SETTEXT, 0, p.lParam()) ? TRUE : FALSE;
}

// The capacity includes the closing zero.
INT GetWindowText(HWND h, char* buffer, INT capacity) {
    if (!window_manager::Find(h) || !buffer || capacity <= 0) {
        return 0;
    }
    FarPointer<char> p(buffer);
    return INT(SendMessage(h, WM_GETTEXT, WPARAM(capacity), p.lParam()));
}

HWND GetFocus() {
    return state.focus;
}

// Returns the window that had the focus before, or 0 for an unknown handle. Passing 0 takes the
// focus away from all windows.
HWND SetFocus(HWND h) {
    if (h && !window_manager::Find(h)) {
        return 0;
    }
    HWND old = state.focus;
    if (h == old) {
        return old;
    }
    if (h) {
        HWND top = window_manager::TopLevelOf(h);
        if (top != state.active) {
            SetActiveWindow(top);
            // Activation may have given h the focus already, through DefWindowProc's answer to
            // WM_ACTIVATE; going on would send WM_SETFOCUS twice.
            if (state.focus == h) {
                return old;
            }
        }
    }
    // Set before the messages, so that a procedure calling GetFocus sees the new window.
    state.focus = h;
    if (old && window_manager::Find(old)) {
        SendMessage(old, WM_KILLFOCUS, h, 0);
    }
    // The handler of WM_KILLFOCUS may have moved the focus elsewhere, and then h must not be told
    // that it has it.
    if (h && state.focus == h) {
        SendMessage(h, WM_SETFOCUS, old, 0);
    }
    return old;
}

HWND GetActiveWindow() {
    return state.active;
}

// The old window is told first, while it still counts as active; then the state, the stacking and
// the host's focus change, and last the new window is told. Children are refused with 0, and the
// window already active gets no messages.
HWND SetActiveWindow(HWND h) {
    Window* w = window_manager::Find(h);
    if (!w || w->parent) {
        return 0;
    }
    HWND old = state.active;
    if (old == h) {
        return old;
    }
    if (old && window_manager::Find(old)) {
        SendMessage(old, WM_NCACTIVATE, 0, 0);
        SendMessage(old, WM_ACTIVATE, 0, LPARAM(h));
    }
    state.active = h;
    window_manager::BringToTop(h);
    // On the desktop the host's keyboard focus follows; a window manager may not do it for us.
    if (w->ownsHostWindow && w->hostWindow != state.screenHost) {
        TheHost().FocusWindow(w->hostWindow);
    }
    SendMessage(h, WM_NCACTIVATE, 1, 0);
    // DefWindowProc answers this by moving the focus into the window, so a procedure that keeps
    // the message to itself has to set the focus on its own.
    SendMessage(h, WM_ACTIVATE, 1, LPARAM(old));
    return old;
}

// Calls the procedure at once, past the queue. An unknown handle gives 0, so a caller cannot tell
// it from a procedure that answered 0.
LRESULT SendMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = window_manager::Find(h);
    if (!w || !w->proc) {
        return 0;
    }
    return w->proc(h, message, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(h, message, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = window_manager::Find(h);
    if (!w) {
        return 0;
    }
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system and are masked off
        // before comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            // Asks through WM_CLOSE instead of destroying the window here, so its procedure can
            // refuse.
            SendMessage(h, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_SETTEXT: {
        const char* text = FarPointer<const char>::From(lParam);
        w->text = text ? text : "";
        // Windows on the saver's screen share one host window, so the title goes to the host just
        // from a window that owns its own.
        if (w->ownsHostWindow) {
            TheHost().SetTitle(w->hostWindow, Utf8FromAnsi(w->text));
        }
        window_manager::Invalidate(h);
        return 1;
    }
    case WM_GETTEXT: {
        char* buffer = FarPointer<char>::From(lParam);
        if (!buffer || wParam == 0) {
            return 0;
        }
        // Leaves room for the closing zero: "Hello" with wParam 4 is copied as "Hel" and returns
        // 3.
        std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_ACTIVATE:
        if (wParam && !(w->style & WS_CHILD)) {
            HWND f = state.focus;
            // A focus already inside this window, on one of its controls for instance, is left
            // where it is.
            if (!f || window_manager::TopLevelOf(f) != h) {
                SetFocus(h);
            }
        }
        return 0;
    case WM_NCACTIVATE:
        return 1;
    case WM_SETCURSOR:
        // A child offers the choice to its parent first; then the class's pointer, if any.
        if (w->parent && SendMessage(w->parent, WM_SETCURSOR, wParam, lParam)) {
            return TRUE;
        }
        if (w->cursor) {
            SetCursor(w->cursor);
            return TRUE;
        }
        return FALSE;
    case WM_ERASEBKGND: {
        // Without a class brush nothing is drawn, and 0 reports that the background was not
        // erased.
        if (!w->background) {
            return 0;
        }
        HDC dc = GetDC(h);
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, w->background);
        ReleaseDC(h, dc);
        return 1;
    }
    case WM_PAINT:
        // A procedure that does not paint must still end the request, or WM_PAINT would stay
        // pending.
        message_queue::ValidatePaint(h);
        return 0;
    default:
        return 0;
    }
}

} // namespace win16
