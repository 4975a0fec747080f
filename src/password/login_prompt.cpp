// The lock judges the login password; this prompt only takes it, says whose it is and how the
// keyboard stands, and shows the lock's answer as the stored password's prompt does.
#include "password/login_prompt.h"

#include "password/prompt.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/lock.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "resources/strings.h"

#include <cstring>
#include <string.h>

namespace password {

using namespace win16;

namespace {

constexpr INT PasswordFieldId = 107;
constexpr INT UserId = 109, LayoutId = 110, CapsLockId = 111;
constexpr INT LoginPasswordLimit = 512; // the longest answer PAM takes, in bytes
constexpr UINT KeyboardTimer = 1;
constexpr UINT KeyboardCheckMs = 250;

void SetWhenChanged(HWND dialog, INT id, const char* text) {
    char shown[160] = {};
    GetDlgItemText(dialog, id, shown, sizeof shown);
    if (std::strcmp(shown, text) != 0) {
        SetDlgItemText(dialog, id, text);
    }
}

void ShowKeyboard(HWND dialog) {
    HINSTANCE instance = GetWindowWord(dialog, GWW_HINSTANCE);
    char layout[100] = {}, format[40] = {}, text[160] = {};
    if (GetKeyboardLayoutTitle(layout, sizeof layout)) {
        LoadString(instance, resources::StrKeyboardLayout, format, sizeof format);
        wsprintf(text, format, layout);
    }
    SetWhenChanged(dialog, LayoutId, text);
    char caps[40] = {};
    if (GetKeyState(INT(VK_CAPITAL)) & 1) {
        LoadString(instance, resources::StrCapsLockOn, caps, sizeof caps);
    }
    SetWhenChanged(dialog, CapsLockId, caps);
}

void InitLoginPrompt(HWND dialog) {
    InitPrompt(dialog, LoginPasswordLimit);
    char user[100] = {};
    GetLockUserName(user, sizeof user);
    SetDlgItemText(dialog, UserId, user);
    ShowKeyboard(dialog);
    // Caps Lock pressed alone types nothing the field would hear of.
    SetTimer(dialog, KeyboardTimer, KeyboardCheckMs, nullptr);
}

// The field is emptied before the lock is asked, so that nothing of the try stays behind.
BOOL Check(HWND dialog) {
    char typed[LoginPasswordLimit + 1] = {};
    GetDlgItemText(dialog, PasswordFieldId, typed, sizeof typed);
    SetDlgItemText(dialog, PasswordFieldId, "");
    LockVerdict verdict = JudgeLockPassword(typed);
    explicit_bzero(typed, sizeof typed);
    if (verdict.kind == LockVerdict::Kind::Right) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    // Only the lock's word opens it: where nothing judges, nothing is right.
    return EndWrongTry(dialog, verdict.waitMs, true);
}

} // namespace

BOOL DLGGETLOGINPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitLoginPrompt(dialog);
        return TRUE;
    case WM_TIMER:
        ShowKeyboard(dialog);
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK) {
            return Check(dialog);
        }
        if (wParam == WPARAM(PasswordFieldId)) {
            ShowKeyboard(dialog);
            return FALSE;
        }
        return DLGGETPASSWORD(dialog, message, wParam, lParam);
    default:
        // Activation, Cancel and the refused system commands: as the stored password's prompt.
        return DLGGETPASSWORD(dialog, message, wParam, lParam);
    }
}

} // namespace password
