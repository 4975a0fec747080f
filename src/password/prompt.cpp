// One try per prompt: a wrong password shows the notice and ends the prompt; nothing closes it
// from outside, and it keeps the activation while it is open.
#include "password/prompt.h"

#include "password/login_prompt.h"
#include "password/password_check.h"
#include "password/scramble.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/strings.h"
#include "platform/user/dialog.h"
#include "platform/user/lock.h"
#include "platform/user/message_queue.h"
#include "platform/user/system_info.h"
#include "platform/user/window.h"
#include "resources/dialogs.h"
#include "resources/strings.h"
#include "saver/settings.h"

#include <string.h>

namespace password {

using namespace win16;

// Asks for the password when the saver is woken and tells the caller whether it may close.
// CheckPasswordOnWake runs a modal prompt; OK leads through Check to Judge, and a wrong answer
// goes through EndWrongTry to the notice, after which the prompt ends as well. This state is
// shared by both dialog procedures: it carries the wait into the notice and tells each dialog when
// it may give up the activation.
PromptState Prompt;

namespace {

constexpr INT PasswordFieldId = 107;
constexpr INT IconId = 108;
// The 21-byte buffers below hold this many characters and the terminating null, so they must grow
// with it.
constexpr INT PasswordLimit = 20;
constexpr INT NoticeTextId = -1; // the notice's one text

const saver::SettingsState& S() {
    return saver::Settings;
}

void CentreOnScreen(HWND dialog) {
    RECT r;
    GetWindowRect(dialog, &r);
    INT w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Half the screen less half the dialog: 640 wide with a 200 wide dialog gives 320 - 100 = 220.
    INT x = INT(w / 2 + (r.left - r.right) / 2), y = INT(h / 2 + (r.top - r.bottom) / 2);
    MoveWindow(dialog, x, y, INT(r.right - r.left), INT(r.bottom - r.top), FALSE);
}

void ShowNotice(HWND prompt, DWORD waitMs) {
    // Must be set before DialogBox: the prompt refuses to be deactivated while this is false, and
    // opening the notice deactivates it.
    Prompt.NoticeOpen = true;
    Prompt.NoticeWaitMs = waitMs;
    HINSTANCE instance = GetWindowWord(prompt, GWW_HINSTANCE);
    // Without a procedure instance the notice is skipped, but the caller still ends the prompt
    // with 0.
    if (FARPROC procedure = MakeProcInstance(AsFarProc(DLGINVALIDPASSWORD), instance)) {
        DialogBox(instance, resources::DlgInvalidPassword, prompt, procedure);
        FreeProcInstance(procedure);
    }
    Prompt.NoticeOpen = false;
}

// Where a lock holds the screen, it judges the password and the program only shows its answer.
bool Judge(const char* typed, DWORD& waitMs) {
    LockVerdict verdict = JudgeLockPassword(typed);
    waitMs = verdict.waitMs;
    // Only a Local verdict goes on to the stored password; any other kind that is not Right counts
    // as wrong.
    if (verdict.kind != LockVerdict::Kind::Local) {
        return verdict.kind == LockVerdict::Kind::Right;
    }
    char stored[21] = {}, check[160] = {};
    GetPrivateProfileString(S().SaverTexts.PasswordSection, S().SaverTexts.PasswordKey, "", stored,
                            sizeof stored, S().SaverTexts.ProfileFile);
    GetPrivateProfileString(S().SaverProfileSection, PasswordCheckKey, "", check, sizeof check,
                            S().SaverTexts.ProfileFile);
    bool right = PasswordMatches(typed, stored, check);
    // Unlike a plain memset, this clearing may not be optimised away.
    explicit_bzero(stored, sizeof stored);
    return right;
}

// After a wrong password: the notice, saying when the lock judges another, then the prompt
// ends with 0.
BOOL EndWrongTry(HWND prompt, DWORD waitMs) {
    ShowNotice(prompt, waitMs);
    // Puts back the default system menu, undoing the greyed Close from InitPrompt.
    GetSystemMenu(prompt, TRUE);
    EndDialog(prompt, 0);
    return FALSE;
}

BOOL Check(HWND dialog) {
    char typed[21] = {};
    GetDlgItemText(dialog, PasswordFieldId, typed, sizeof typed);
    DWORD waitMs = 0;
    bool right = Judge(typed, waitMs);
    // Wiped before the result is acted on, since the notice can stay open for as long as the user
    // leaves it.
    explicit_bzero(typed, sizeof typed);
    if (right) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    return EndWrongTry(dialog, waitMs);
}

// A lock that slows guessing says in the notice when it judges a password again.
void SayWhenToTryAgain(HWND notice) {
    if (Prompt.NoticeWaitMs == 0) {
        return;
    }
    char format[160] = {}, text[200] = {};
    LoadString(GetWindowWord(notice, GWW_HINSTANCE), resources::StrTryAgainIn, format,
               sizeof format);
    // Rounds up to whole seconds, so the notice never names too short a wait: 2001 ms gives 3, and
    // 1 ms gives 1. The format must take exactly one unsigned number.
    wsprintf(text, format, UINT((Prompt.NoticeWaitMs + 999) / 1000));
    SetDlgItemText(notice, NoticeTextId, text);
}

bool SwitchCommand(WPARAM command) {
    return command == SC_NEXTWINDOW || command == SC_PREVWINDOW;
}

} // namespace

void InitPrompt(HWND dialog, INT limit) {
    SendDlgItemMessage(dialog, IconId, WM_USER, LoadIcon(0, IDI_EXCLAMATION), 0);
    SetWindowText(dialog, resources::SaverCaption);
    CentreOnScreen(dialog);
    PostMessage(GetDlgItem(dialog, PasswordFieldId), EM_LIMITTEXT, WPARAM(limit), 0);
    ShowWindow(dialog, SW_SHOWNORMAL);
    // FALSE yields the dialog's own copy of the menu, so other windows keep their Close.
    EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_GRAYED | MF_DISABLED);
}

INT CheckPasswordOnWake(HWND window) {
    HINSTANCE instance = GetWindowWord(window, GWW_HINSTANCE);
    // With protection off, or its key missing, the saver may close without a prompt.
    if (GetPrivateProfileInt(S().SaverProfileSection, S().SaverTexts.PWProtectedKey, 0,
                             S().SaverTexts.ProfileFile) == 0) {
        return 1;
    }
    // A lock by the login password asks for it in a prompt of its own.
    bool login = GetLockUserName(nullptr, 0);
    FARPROC procedure =
        MakeProcInstance(AsFarProc(login ? DLGGETLOGINPASSWORD : DLGGETPASSWORD), instance);
    if (!procedure) {
        // Without a prompt nobody can be checked, so the saver goes on.
        return 0;
    }
    INT result =
        DialogBox(instance, login ? resources::DlgGetLoginPassword : resources::DlgGetPassword,
                  window, procedure);
    FreeProcInstance(procedure);
    // DialogBox can also return -1 on failure; anything but 1 keeps the saver running.
    return result == 1 ? 1 : 0;
}

BOOL DLGGETPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
        // TRUE claims a deactivation (wParam 0), so default handling does not carry it out, except
        // while the notice needs the activation.
        return wParam == 0 && !Prompt.NoticeOpen ? TRUE : FALSE;
    case WM_INITDIALOG:
        InitPrompt(dialog, PasswordLimit);
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK) {
            return Check(dialog);
        }
        if (wParam == IDCANCEL) {
            GetSystemMenu(dialog, TRUE);
            EndDialog(dialog, 0);
        }
        return FALSE;
    case WM_SYSCOMMAND:
        if (SwitchCommand(wParam)) {
            // The window handle is nonzero and so serves as TRUE: switching away is swallowed
            // unless the notice is open.
            return Prompt.NoticeOpen ? FALSE : BOOL(dialog);
        }
        return wParam == SC_CLOSE || wParam == SC_TASKLIST || wParam == SC_HOTKEY ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

BOOL DLGINVALIDPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_NCACTIVATE:
        return wParam == 0 && !Prompt.NoticeAnswered ? TRUE : FALSE;
    case WM_INITDIALOG:
        // The state outlives each notice, so the last one's answer must be cleared here.
        Prompt.NoticeAnswered = false;
        SayWhenToTryAgain(dialog);
        SendDlgItemMessage(dialog, IconId, WM_USER, LoadIcon(0, IDI_HAND), 0);
        ShowWindow(dialog, SW_SHOWNORMAL);
        SetWindowText(dialog, resources::SaverCaption);
        return TRUE;
    case WM_COMMAND:
        // Any command counts as the answer. It is recorded before EndDialog so that the notice no
        // longer refuses the deactivation that closing brings.
        Prompt.NoticeAnswered = true;
        EndDialog(dialog, 1);
        return TRUE;
    case WM_SYSCOMMAND:
        if (SwitchCommand(wParam)) {
            return BOOL(dialog);
        }
        return wParam == SC_TASKLIST || wParam == SC_HOTKEY ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

} // namespace password
