// A help file holds topics as plain text: a line "#topic N Title", then the topic's paragraphs.
#include "platform/user/help.h"

#include "platform/gdi/gdi.h"
#include "platform/kernel/charset.h"
#include "platform/system.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace win16 {
namespace {

// Answers help requests by reading one topic from a text file and showing it in a popup window.
// WinHelp looks the topic up first, then replaces any open viewer and leaves the text in the
// shared state, from which ViewerProc draws it. Escape, HELP_QUIT and replacement all go through
// DestroyWindow, whose WM_DESTROY clears the shared handle. The directory has to be set before the
// first request, since the path is built from it.
constexpr const char* ViewerClass = "DintelsHelp";

struct State {
    std::string directory;
    HWND viewer = 0;
    std::string body;
    bool registered = false;
};

State state;

// Any "#topic " line ends the topic before it, so the body runs up to the next header or the end
// of the file. With context 12, "#topic 12 Printing" gives the title "Printing".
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
            // Testing the stream keeps a header without a number, which leaves n at 0, from
            // matching context 0.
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

LRESULT ViewerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    // The text is drawn here, as there is no WM_PAINT case: ValidatePaint in the message queue
    // sends this message when it settles a paint request.
    case WM_ERASEBKGND: {
        HDC dc = GetDC(w);
        RECT r;
        GetClientRect(w, &r);
        paint::Fill(dc, 0, 0, r.right, r.bottom, paint::White);
        paint::Label(dc, 12, 10, r.right - 12, r.bottom - 10, state.body,
                     paint::Wrap | paint::NoMnemonic, paint::Black);
        ReleaseDC(w, dc);
        return 1;
    }
    case WM_KEYDOWN:
        // Without a window manager nothing else would close it from the keyboard.
        if (wp == VK_ESCAPE) {
            DestroyWindow(w);
            return 0;
        }
        return DefWindowProc(w, m, wp, lp);
    case WM_DESTROY:
        if (state.viewer == w) {
            state.viewer = 0;
        }
        return 0;
    default:
        return DefWindowProc(w, m, wp, lp);
    }
}

} // namespace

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
    // Read before anything is closed, so a failed lookup leaves the open viewer and its text as
    // they were.
    if (!ReadTopic(state.directory + "/" + file, data, title, body)) {
        return FALSE;
    }
    if (!state.registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = ViewerProc;
        wc.lpszClassName = ViewerClass;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        state.registered = RegisterClass(&wc) != 0;
    }
    if (state.viewer) {
        DestroyWindow(state.viewer);
    }
    // Set before the window is created, because drawing takes the text from the state. Text that
    // does not convert is shown with its bytes unchanged.
    state.body = AnsiFromUtf8(body).value_or(body);
    std::string caption = "Dintels Help: " + AnsiFromUtf8(title).value_or(title);
    // Beside the dialogs rather than over them: the top right of the primary monitor.
    HostRect monitor = TheHost().PrimaryMonitor();
    INT w = 460, h = 340;
    // On a monitor 1024 wide at x 0 this gives 524, a margin of 40; on one 480 wide the difference
    // is -20 and the left edge is used.
    INT x = INT(monitor.x + std::max(0, monitor.w - w - 40)), y = INT(monitor.y + 40);
    state.viewer = CreateWindowEx(0, ViewerClass, caption.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, x, y, w, h, 0, 0,
                                  0, nullptr);
    if (Window* v = window_manager::Find(state.viewer)) {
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

void Reset() {
    // Only the directory survives; the class is registered again at the next request.
    std::string directory = state.directory;
    state = State{};
    state.directory = directory;
}

} // namespace help
} // namespace win16
