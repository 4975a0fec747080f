// A help file holds topics as plain text: a line "#topic N Title", then the topic's paragraphs.
#include "platform/user/help.h"

#include "platform/gdi/gdi.h"
#include "platform/kernel/charset.h"
#include "platform/system.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll_bar.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace win16 {
namespace {

// Shows one topic of a help file in a scrolling window. WinHelp reads the topic into the shared
// `state`, replaces any open viewer with a new window, and ViewerProc then serves its painting,
// keys, wheel and mouse. Measure lays the text out afresh for the window's present size and
// updates the scroll range in `state`, so input handlers call it before they work out a new
// offset. Scrolling goes through ScrollTo, which asks for a repaint when the offset changes.
constexpr const char* ViewerClass = "DintelsHelp";
constexpr int MarginX = 12, MarginY = 10;
constexpr int WheelLines = 3; // a notch of the wheel
constexpr COLORREF Trough = RGB(224, 224, 224);

// There is one viewer at a time, so its text, scroll position and drag are kept here rather than
// per window. The class registration outlasts a closed viewer.
struct State {
    std::string directory;
    HWND viewer = 0;
    std::string body;
    bool registered = false;
    scroll::Range range;
    bool dragging = false;
    int dragStartY = 0, dragStartOffset = 0;
};

State state;

// Returns false when the file cannot be opened or has no such topic; a topic without text is still
// found, with an empty body. The scan runs to the end of the file, so a number used twice gives
// both texts joined.
bool ReadTopic(const std::string& path, DWORD context, std::string& title, std::string& body) {
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    bool inTopic = false, found = false;
    std::ostringstream text;
    while (std::getline(in, line)) {
        if (line.rfind("#topic ", 0) == 0) {
            std::istringstream header(line.substr(7));
            DWORD n = 0;
            header >> n;
            // Any topic line ends the topic before it, even one whose number cannot be read.
            // "#topic 12 Getting started" gives n 12 and the title "Getting started".
            inTopic = header && n == context;
            if (inTopic) {
                found = true;
                std::getline(header >> std::ws, title);
            }
            continue;
        }
        if (inTopic) {
            text << line << '\n';
        }
    }
    body = text.str();
    return found;
}

// The viewer as its size and its text lay it out now: the text, and the scroll bar at the
// right whose range the text's height and the window's make.
struct Layout {
    int width = 0, height = 0; // the client area
    int line = 0;              // the height of a line of text
    int bar = 0;               // the scroll bar's width
    scroll::Bar parts;
    int TextRight() const { return width - bar - MarginX; }
    int Page() const { return std::max(line, height - line); }
};

// Besides returning the layout it updates state.range, so an offset should be read after this
// call, not before.
Layout Measure(HWND w, HDC dc) {
    RECT client;
    GetClientRect(w, &client);
    Layout l;
    l.width = client.right;
    l.height = client.bottom;
    l.line = paint::LineHeight(dc);
    l.bar = std::max(16, l.line + 2);
    const int textWidth = std::max(1, l.TextRight() - MarginX);
    state.range.content = 2 * MarginY + paint::LabelHeight(dc, textWidth, state.body,
                                                           paint::Wrap | paint::NoMnemonic);
    state.range.view = l.height;
    state.range.ScrollTo(state.range.offset); // a larger window may show the end from higher up
    l.parts = scroll::Layout(state.range, l.bar, l.height);
    return l;
}

Layout Measure(HWND w) {
    HDC dc = GetDC(w);
    Layout l = Measure(w, dc);
    ReleaseDC(w, dc);
    return l;
}

// A box of the bar with a triangle pointing up or down, black while the view can move.
void Arrow(HDC dc, int x0, int y0, int x1, int y1, bool up, bool live) {
    paint::Fill(dc, x0, y0, x1, y1, paint::Face);
    paint::Frame(dc, x0, y0, x1, y1, paint::Black);
    const int half = std::max(1, (x1 - x0) / 3), cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // Rows go from the tip to the base, each a pixel wider on both sides. A box 18 wide gives 6
    // rows of 1, 3, 5, 7, 9 and 11 pixels; the downward arrow builds them from the bottom up.
    for (int row = 0; row < half; ++row) {
        const int y = up ? cy - half / 2 + row : cy + half / 2 - row;
        paint::Fill(dc, cx - row, y, cx + row + 1, y + 1, live ? paint::Black : paint::Shadow);
    }
}

void PaintBar(HDC dc, const Layout& l) {
    const int x0 = l.width - l.bar, arrow = l.parts.arrow;
    paint::Fill(dc, x0, 0, l.width, l.height, Trough);
    paint::Fill(dc, x0, 0, x0 + 1, l.height, paint::Black);
    const bool live = state.range.Scrolls();
    Arrow(dc, x0, 0, l.width, arrow, true, live);
    Arrow(dc, x0, l.height - arrow, l.width, l.height, false, live);
    // With no thumb in the layout, just the trough and the greyed arrows are drawn.
    if (l.parts.thumbBottom > l.parts.thumbTop) {
        paint::Fill(dc, x0, l.parts.thumbTop, l.width, l.parts.thumbBottom, paint::Face);
        paint::Frame(dc, x0, l.parts.thumbTop, l.width, l.parts.thumbBottom, paint::Black);
    }
}

void Paint(HWND w) {
    HDC dc = GetDC(w);
    const Layout l = Measure(w, dc);
    paint::Fill(dc, 0, 0, l.width - l.bar, l.height, paint::White);
    // The top goes negative as the view scrolls, which moves the text up out of the window. Width
    // and flags must match those in Measure, or the scroll range would not fit the drawn height.
    paint::Label(dc, MarginX, MarginY - state.range.offset, l.TextRight(), l.height, state.body,
                 paint::Wrap | paint::NoMnemonic, paint::Black);
    PaintBar(dc, l);
    ReleaseDC(w, dc);
}

void ScrollTo(HWND w, int offset) {
    if (state.range.ScrollTo(offset)) {
        // The TRUE matters: the view is painted in answer to WM_ERASEBKGND, not WM_PAINT.
        InvalidateRect(w, nullptr, TRUE);
    }
}

bool OnKey(HWND w, WPARAM vk) {
    const Layout l = Measure(w);
    // Read after Measure, which may have pulled the offset back for a larger window. The targets
    // below are not bounded here; Range::ScrollTo decides where the view ends up.
    const int offset = state.range.offset;
    switch (vk) {
    case VK_UP:
        ScrollTo(w, offset - l.line);
        return true;
    case VK_DOWN:
        ScrollTo(w, offset + l.line);
        return true;
    case VK_PRIOR:
        ScrollTo(w, offset - l.Page());
        return true;
    case VK_NEXT:
        ScrollTo(w, offset + l.Page());
        return true;
    case VK_HOME:
        ScrollTo(w, 0);
        return true;
    case VK_END:
        ScrollTo(w, state.range.MaxOffset());
        return true;
    default:
        return false;
    }
}

void OnPress(HWND w, int x, int y) {
    const Layout l = Measure(w);
    // A press on the text does nothing; the rest is for the bar.
    if (x < l.width - l.bar) {
        return;
    }
    const int offset = state.range.offset;
    switch (scroll::HitTest(l.parts, y)) {
    case scroll::Part::LineUp:
        ScrollTo(w, offset - l.line);
        break;
    case scroll::Part::LineDown:
        ScrollTo(w, offset + l.line);
        break;
    case scroll::Part::PageUp:
        ScrollTo(w, offset - l.Page());
        break;
    case scroll::Part::PageDown:
        ScrollTo(w, offset + l.Page());
        break;
    case scroll::Part::Thumb:
        state.dragging = true;
        state.dragStartY = y;
        state.dragStartOffset = offset;
        // Capture keeps the mouse messages coming while the pointer strays outside the window
        // during a drag.
        SetCapture(w);
        break;
    case scroll::Part::None:
        break;
    }
}

void OnDrag(HWND w, int y) {
    const Layout l = Measure(w);
    // Each move is reckoned from where the drag began, not from the previous move, so rounding
    // errors do not add up.
    ScrollTo(w, scroll::OffsetAfterDrag(state.range, l.parts, state.dragStartOffset,
                                        y - state.dragStartY));
}

// Called on button release and again on destruction; without a drag it leaves the capture alone.
void EndDrag() {
    if (state.dragging) {
        state.dragging = false;
        ReleaseCapture();
    }
}

int X(LPARAM lp) {
    return INT(LOWORD(DWORD(lp)));
}
// The 16-bit INT keeps the sign: during a drag above the window, 0xFFF6 is -10 rather than 65526.
int Y(LPARAM lp) {
    return INT(HIWORD(DWORD(lp)));
}

LRESULT ViewerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_ERASEBKGND:
        Paint(w);
        return 1;
    case WM_SIZE:
        InvalidateRect(w, nullptr, TRUE);
        return 0;
    case WM_KEYDOWN:
        // Without a window manager nothing else would close it from the keyboard.
        if (wp == VK_ESCAPE) {
            DestroyWindow(w);
            return 0;
        }
        return OnKey(w, wp) ? 0 : DefWindowProc(w, m, wp, lp);
    case WM_MOUSEWHEEL:
        // With a line of 16, a notch of 120 away from the user scrolls up 120 * 3 * 16 / 120 = 48
        // pixels. Multiplying before dividing lets a part of a notch count: 40 gives 16 pixels.
        // INT makes a turn the other way negative, which scrolls down.
        ScrollTo(w, state.range.offset - INT(wp) * WheelLines * Measure(w).line / WHEEL_DELTA);
        return 0;
    case WM_LBUTTONDOWN:
        OnPress(w, X(lp), Y(lp));
        return 0;
    case WM_MOUSEMOVE:
        if (state.dragging) {
            OnDrag(w, Y(lp));
        }
        return DefWindowProc(w, m, wp, lp);
    case WM_LBUTTONUP:
        EndDrag();
        return 0;
    case WM_DESTROY:
        EndDrag();
        // Clears the handle however the window came to be destroyed, so WinHelp does not destroy
        // it a second time.
        if (state.viewer == w) {
            state.viewer = 0;
        }
        return 0;
    default:
        return DefWindowProc(w, m, wp, lp);
    }
}

} // namespace

// HELP_QUIT succeeds even when no viewer is open. A file name containing a slash is refused, as it
// is joined to the help directory.
BOOL WinHelp(HWND, const char* file, UINT command, DWORD data) {
    if (command == HELP_QUIT) {
        if (state.viewer) {
            DestroyWindow(state.viewer);
        }
        return TRUE;
    }
    if (command != HELP_CONTEXT || !file || std::string(file).find('/') != std::string::npos) {
        return FALSE;
    }
    std::string title, body;
    // Read before the open viewer is touched, so a missing file or topic leaves the present help
    // on the screen.
    if (!ReadTopic(state.directory + "/" + file, data, title, body)) {
        return FALSE;
    }
    if (!state.registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = ViewerProc;
        wc.lpszClassName = ViewerClass;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        // A failed registration leaves this false, and the next call tries again.
        state.registered = RegisterClass(&wc) != 0;
    }
    if (state.viewer) {
        DestroyWindow(state.viewer);
    }
    // Text that does not convert to Windows-1252 is shown as its original bytes. Body and range
    // are replaced before the window is created, so its first layout finds the new topic, scrolled
    // to the top.
    state.body = AnsiFromUtf8(body).value_or(body);
    state.range = {};
    std::string caption = "Dintels Help: " + AnsiFromUtf8(title).value_or(title);
    // Beside the dialogs rather than over them: the top right of the primary monitor, as large
    // as the dialogs' font makes 300 x 180 of their units, on the monitor's right half.
    HostRect monitor = TheHost().PrimaryMonitor();
    int baseX = 0, baseY = 0;
    dialogs::BaseUnits(baseX, baseY);
    // With base units 8 by 16 on a 1024 by 768 monitor, the width asked for is 600 but is held to
    // 1024 / 2 - 40 = 472. The height is 360, and x is 1024 - 472 - 40 = 512, the middle of the
    // screen. The inner max keeps the upper bound from falling below the lower one, which clamp
    // requires.
    INT w = INT(std::clamp(300 * baseX / 4, 120, std::max(120, monitor.w / 2 - 40)));
    INT h = INT(std::clamp(180 * baseY / 8, 90, std::max(90, monitor.h - 80)));
    INT x = INT(monitor.x + std::max(0, monitor.w - w - 40)), y = INT(monitor.y + 40);
    state.viewer = CreateWindowEx(0, ViewerClass, caption.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE,
                                  x, y, w, h, 0, 0, 0, nullptr);
    if (Window* v = window_manager::Find(state.viewer)) {
        // The flag needs an existing window, so the whole view is painted again once it is set.
        v->dialogFont = true;
        InvalidateRect(state.viewer, nullptr, TRUE);
    }
    return state.viewer ? TRUE : FALSE;
}

namespace help {

void SetDirectory(const std::string& directory) {
    state.directory = directory;
}

HWND Viewer() {
    return state.viewer;
}

int ViewerOffset() {
    return state.range.offset;
}

// Everything but the directory starts anew. The viewer's handle is merely forgotten; no window is
// destroyed here.
void Reset() {
    std::string directory = state.directory;
    state = State{};
    state.directory = directory;
}

} // namespace help
} // namespace win16
