// Key presses, button presses and pointer travel wake the saver; little else gets through.
#include "framework/default_proc.h"

#include "framework/saver_main.h"
#include "password/prompt.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"

#include <cstdlib>

namespace framework {

using namespace win16;

// The window procedure sorts messages: pointer moves and deactivations go through the distance
// test, while keys and buttons go straight to the wake attempt. Both paths share this state, which
// holds the pointer's resting place and a flag that keeps wake attempts from overlapping.
DefaultProcState DefaultProc;

// The first call only records the anchor. Later calls add the horizontal and vertical travel from
// it: 3 across and 0 down stays asleep, 2 and 2 make 4 and wake.
LRESULT TrackPointer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!DefaultProc.MouseAnchorValid) {
        GetCursorPos(&DefaultProc.MouseAnchor);
        DefaultProc.MouseAnchorValid = true;
        return DefWindowProc(window, message, wParam, lParam);
    }
    POINT p;
    GetCursorPos(&p);
    INT d = INT(std::abs(INT(p.x - DefaultProc.MouseAnchor.x)) +
                std::abs(INT(p.y - DefaultProc.MouseAnchor.y)));
    if (d <= MouseWakeDistance) {
        return DefWindowProc(window, message, wParam, lParam);
    }
    return AttemptWake(window, message, wParam, lParam);
}

void NudgeCursor() {
    POINT p;
    GetCursorPos(&p);
    p.x = INT(p.x + 1);
    p.y = INT(p.y + 1);
    SetCursorPos(p.x, p.y);
    POINT q;
    GetCursorPos(&q);
    // From (10,10) the pointer goes to (11,11), then (11,9); x ends at 9 instead when neither
    // coordinate took the first step.
    if (q.x != p.x && q.y != p.y) {
        p.x = INT(p.x - 2);
    }
    p.y = INT(p.y - 2);
    SetCursorPos(p.x, p.y);
}

LRESULT AttemptWake(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DefaultProc.WakeInProgress) {
        return 0;
    }
    DefaultProc.WakeInProgress = true;
    if (password::CheckPasswordOnWake(Framework.SaverWindow)) {
        // The flag stays set after a passed check, so input arriving before the close is handled
        // cannot start another.
        PostMessage(window, WM_CLOSE, 0, 0);
    } else {
        DefaultProc.WakeInProgress = false;
        SetFocus(window);
        // Without a new anchor, the next small move would still measure too far and ask again.
        if (message == WM_MOUSEMOVE) {
            DefaultProc.MouseAnchorValid = false;
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT SaverDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
        if (wParam == 0) {
            return TrackPointer(window, message, wParam, lParam);
        }
        break;
    case WM_SETCURSOR:
        SetCursor(0);
        break;
    case WM_NCACTIVATE:
        // Returning 0 refuses the deactivation, except during a wake attempt.
        if (wParam == 0 && !DefaultProc.WakeInProgress) {
            return 0;
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_REFUSEDKEY: // the prompt says why the key was not taken
        return AttemptWake(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // The accepted wake closes by WM_CLOSE, which this does not stop.
        if (wParam == SC_SCREENSAVE || wParam == SC_CLOSE) {
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        return TrackPointer(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        NudgeCursor();
        return AttemptWake(window, message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace framework
