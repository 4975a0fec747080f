// Set mode when nothing is stored, change mode when a password is: the old one comes first.
#include "password/change_password.h"

#include "framework/saver_main.h"
#include "password/password_check.h"
#include "password/scramble.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/strings.h"
#include "platform/user/dialog.h"
#include "platform/user/help.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "resources/strings.h"
#include "saver/settings.h"

#include <cstring>
#include <string.h>

namespace password {

using namespace win16;

// Runs the dialog through one shared state: opening it loads the field handles, the stored
// password and its check, and the later handlers rely on that copy, so Init has to come first.
// Edits in the old and new fields only decide which controls are enabled. OK leads to Confirm,
// which tests the old password, compares the two new entries, scrambles the text and writes it to
// the profile. The dialog ends with 1 after a save and with 0 on Cancel.
ChangePasswordState ChangePassword;

namespace {

constexpr INT OldId = 104, NewId = 105, RetypeId = 106;
constexpr INT OldLabelId = 100, NewLabelId = 101, RetypeLabelId = 102;
constexpr INT HelpId = 109;
// Twenty characters and a terminator fill the 21-byte buffers used for password text, so the limit
// and those sizes must change together.
constexpr INT PasswordLimit = 20;
constexpr DWORD HelpContext = 9000;

const saver::SaverTextsRecord& Texts() {
    return saver::Settings.SaverTexts;
}

// The mode comes from the copy Init read, so it stays the same for as long as the dialog is open.
bool ChangeMode() {
    return ChangePassword.StoredPassword[0] != 0;
}

// A buffer of password text that is wiped when it goes out of scope.
struct Secret {
    char text[21] = {};
    // A plain memset on a dying object may be dropped by the compiler; explicit_bzero may not.
    ~Secret() { explicit_bzero(text, sizeof text); }
};

void Init(HWND dialog) {
    ChangePasswordState& c = ChangePassword;
    c.OldField = GetDlgItem(dialog, OldId);
    c.NewField = GetDlgItem(dialog, NewId);
    c.RetypeField = GetDlgItem(dialog, RetypeId);
    c.OkButton = GetDlgItem(dialog, IDOK);
    c.OldLabel = GetDlgItem(dialog, OldLabelId);
    c.NewLabel = GetDlgItem(dialog, NewLabelId);
    c.RetypeLabel = GetDlgItem(dialog, RetypeLabelId);
    for (HWND field : {c.OldField, c.NewField, c.RetypeField}) {
        PostMessage(field, EM_LIMITTEXT, PasswordLimit, 0);
    }
    // A missing entry yields the empty default, which ChangeMode takes as no password set.
    GetPrivateProfileString(Texts().PasswordSection, Texts().PasswordKey, "", c.StoredPassword,
                            sizeof c.StoredPassword, Texts().ProfileFile);
    GetPrivateProfileString(saver::Settings.SaverProfileSection, PasswordCheckKey, "",
                            c.StoredCheck, sizeof c.StoredCheck, Texts().ProfileFile);
    if (ChangeMode()) {
        for (HWND w : {c.NewField, c.NewLabel, c.RetypeField, c.RetypeLabel}) {
            EnableWindow(w, FALSE);
        }
        SetFocus(c.OldField);
    } else {
        EnableWindow(c.OldField, FALSE);
        EnableWindow(c.OldLabel, FALSE);
        // Enter must not fall on a disabled OK, so Cancel is the default button until a new
        // password is typed.
        SendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
        EnableWindow(c.OkButton, FALSE);
        SetFocus(c.NewField);
    }
}

void OldFieldChanged(HWND dialog) {
    ChangePasswordState& c = ChangePassword;
    Secret old;
    GetDlgItemText(dialog, OldId, old.text, sizeof old.text);
    // Any text opens the new fields; whether it is the right password is tested only in Confirm.
    BOOL enable = old.text[0] ? TRUE : FALSE;
    for (HWND w : {c.NewField, c.NewLabel, c.RetypeField, c.RetypeLabel}) {
        EnableWindow(w, enable);
    }
}

void NewFieldChanged(HWND dialog) {
    ChangePasswordState& c = ChangePassword;
    Secret text;
    GetDlgItemText(dialog, NewId, text.text, sizeof text.text);
    // When changing, OK is allowed with an empty new field, because that is how a password is
    // removed: the empty text scrambles to itself, is written, and the next Init finds nothing
    // stored.
    if (ChangeMode()) {
        EnableWindow(c.OkButton, TRUE);
    } else if (text.text[0]) {
        SendMessage(dialog, DM_SETDEFID, IDOK, 0);
        EnableWindow(c.OkButton, TRUE);
    } else {
        SendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
        EnableWindow(c.OkButton, FALSE);
    }
}

void CloseHelp(HWND dialog) {
    if (ChangePassword.HelpShown) {
        WinHelp(dialog, Texts().HelpFile, HELP_QUIT, 0);
    }
}

BOOL Confirm(HWND dialog) {
    ChangePasswordState& c = ChangePassword;
    Secret old, typed, retyped, stored;
    GetDlgItemText(dialog, OldId, old.text, sizeof old.text);
    GetDlgItemText(dialog, NewId, typed.text, sizeof typed.text);
    GetDlgItemText(dialog, RetypeId, retyped.text, sizeof retyped.text);
    if (ChangeMode() && !PasswordMatches(old.text, c.StoredPassword, c.StoredCheck)) {
        MessageBox(dialog, Texts().OldPasswordWrong, Texts().ChangePasswordCaption,
                   MB_OK | MB_ICONHAND);
        SetDlgItemText(dialog, NewId, "");
        SetDlgItemText(dialog, RetypeId, "");
        SetDlgItemText(dialog, OldId, "");
        SetFocus(c.OldField);
        return FALSE;
    }
    // Case is ignored because the scrambler upper-cases: "Abc" and "aBC" would be stored alike.
    if (lstrcmpi(typed.text, retyped.text) != 0) {
        MessageBox(dialog, Texts().PasswordsDiffer, Texts().ChangePasswordCaption,
                   MB_OK | MB_ICONHAND);
        SetDlgItemText(dialog, NewId, "");
        SetDlgItemText(dialog, RetypeId, "");
        SetFocus(c.NewField);
        return FALSE;
    }
    // The scrambler works in place, and the plain text is still needed for the check below.
    std::strcpy(stored.text, typed.text);
    ScramblePassword(stored.text);
    // A password that could not be stored is said: the one stored before is still the one asked.
    if (!WritePrivateProfileString(Texts().PasswordSection, Texts().PasswordKey, stored.text,
                                   Texts().ProfileFile)) {
        std::string text = saver::SaveFailureText(
            "The password",
            ChangeMode() ? "The old password is still in force." : "No password was set.");
        MessageBox(dialog, text.c_str(), Texts().ChangePasswordCaption, MB_OK | MB_ICONHAND);
        return FALSE;
    }
    // A check that could not be stored is one made for the password before: the new one is
    // then judged by its stored form alone.
    std::string check = typed.text[0] ? MakePasswordCheck(typed.text, stored.text) : "";
    // Written only after the password itself was saved, so a failed save leaves the old password
    // with its own check. A removed password gets an empty check.
    WritePrivateProfileString(saver::Settings.SaverProfileSection, PasswordCheckKey, check.c_str(),
                              Texts().ProfileFile);
    // EndDialog only marks the dialog to end, so its window still exists for the help call that
    // follows.
    EndDialog(dialog, 1);
    CloseHelp(dialog);
    return TRUE;
}

void Help(HWND dialog) {
    ChangePassword.HelpShown =
        WinHelp(dialog, Texts().HelpFile, HELP_CONTEXT, HelpContext) != FALSE;
    if (!ChangePassword.HelpShown) {
        MessageBox(dialog, Texts().HelpFailed, resources::SaverCaption, MB_OK);
    }
}

} // namespace

BOOL DLGCHANGEPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        Init(dialog);
        // FALSE keeps the focus Init has set; TRUE would let the dialog manager choose the
        // control.
        return FALSE;
    }
    if (message == WM_COMMAND) {
        // In 16-bit messages wParam is the control's id alone, so every notification of a field,
        // not just a change of text, runs its handler.
        switch (wParam) {
        case OldId:
            OldFieldChanged(dialog);
            return FALSE;
        case NewId:
            NewFieldChanged(dialog);
            return FALSE;
        case IDOK:
            return Confirm(dialog);
        case IDCANCEL:
            EndDialog(dialog, 0);
            CloseHelp(dialog);
            return FALSE;
        case HelpId:
            Help(dialog);
            return FALSE;
        default:
            return FALSE;
        }
    }
    // Zero means no help message is known; without the first test, message 0 would open help.
    if (framework::Framework.HelpMessage && message == framework::Framework.HelpMessage) {
        Help(dialog);
    }
    return FALSE;
}

} // namespace password
