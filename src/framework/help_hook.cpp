// Only dialog loops turn F1 into help; menus and other inner loops go on as usual.
#include "framework/help_hook.h"

#include "framework/saver_main.h"
#include "platform/far_pointer.h"
#include "platform/user/message_queue.h"
#include "platform/user/system_info.h"
#include "platform/user/window.h"

namespace framework {

using namespace win16;

HWND FindHelpTarget(HWND window) {
    HWND t = window;
    while (GetWindowLong(t, GWL_STYLE) & LONG(WS_CHILD)) {
        HWND p = GetWindowWord(t, GWW_HWNDPARENT);
        if (!p) {
            break;
        }
        t = p;
    }
    return t;
}

LRESULT HELPMESSAGEFILTERHOOKFUNCTION(INT code, WPARAM wParam, LPARAM lParam) {
    if (code > MSGF_DIALOGBOX) {
        return 0;
    }
    const MSG* msg = FarPointer<const MSG>::From(lParam);
    bool f1 = code == MSGF_DIALOGBOX && msg && msg->message == WM_KEYDOWN && msg->wParam == VK_F1;
    // A key press that names no window has no target: it goes on like any other message.
    if (!f1 || !msg->hwnd) {
        return DefHookProc(code, wParam, lParam, &Framework.PreviousFilterHook);
    }
    PostMessage(FindHelpTarget(msg->hwnd), UINT(Framework.HelpMessage), 0, 0);
    return 1;
}

} // namespace framework
