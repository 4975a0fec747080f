// Settings: password protection, the reset interval, and the way to the password itself.
#include "saver/config_dialog.h"

#include "framework/saver_main.h"
#include "password/change_password.h"
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/window.h"
#include "resources/dialogs.h"
#include "resources/strings.h"
#include "saver/settings.h"

namespace saver {

using namespace win16;

// Runs the settings dialog: stored settings are loaded into a shared record and shown in the
// controls, clicks keep dependent controls in step, and OK reads the controls back and saves them.
// ConfigDialog keeps two control handles that are filled in when the dialog opens, so the command
// handlers rely on WM_INITDIALOG having come first. Two buttons open further modal dialogs on top
// of this one.
ConfigDialogState ConfigDialog;

namespace {

constexpr INT SetPasswordId = 109;
constexpr INT ProtectedId = 108;
constexpr INT ResetScreenId = 1001;
constexpr INT IntervalId = 1002;
constexpr INT RelatedId = 1003;

void InitDialog(HWND dialog) {
    LoadSaverTexts();
    LoadSaverSettings();
    // A check box holds 0 or 1: any other stored value is on, and a click then turns it off.
    SaverSettingsRecord& s = Settings.SaverSettings;
    // The click handler flips the lowest bit, so the value must be 0 or 1: a stored 2 would become
    // 3 and still count as on, while 1 becomes 0.
    s.PWProtected = s.PWProtected ? 1 : 0;
    s.ResetScreen = s.ResetScreen ? 1 : 0;
    SendDlgItemMessage(dialog, ProtectedId, BM_SETCHECK, s.PWProtected, 0);
    SendDlgItemMessage(dialog, ResetScreenId, BM_SETCHECK, s.ResetScreen, 0);
    SetDlgItemInt(dialog, IntervalId, s.ResetInterval, FALSE);
    ConfigDialog.SetPasswordButton = GetDlgItem(dialog, SetPasswordId);
    EnableWindow(ConfigDialog.SetPasswordButton, s.PWProtected ? TRUE : FALSE);
    EnableWindow(GetDlgItem(dialog, IntervalId), s.ResetScreen ? TRUE : FALSE);
    ConfigDialog.OkButton = GetDlgItem(dialog, IDOK);
}

void Confirm(HWND dialog) {
    SaverSettingsRecord& s = Settings.SaverSettings;
    s.PWProtected = WORD(IsDlgButtonChecked(dialog, ProtectedId));
    s.ResetScreen = WORD(IsDlgButtonChecked(dialog, ResetScreenId));
    // The null argument means a failed conversion is not reported separately: an empty field reads
    // as 0.
    s.ResetInterval = WORD(GetDlgItemInt(dialog, IntervalId, nullptr, FALSE));
    // A failed save is said, and the dialog stays open: the user may try again or cancel.
    if (!SaveSaverSettings()) {
        std::string text = SaveFailureText("The settings", "Nothing was changed.");
        MessageBox(dialog, text.c_str(), resources::SaverCaption, MB_OK | MB_ICONHAND);
        return;
    }
    // Reached only after a successful save; the result 1 tells OK apart from the 0 of Cancel.
    EndDialog(dialog, 1);
}

void ChangePassword(HWND dialog) {
    HINSTANCE instance = framework::Framework.SaverInstance;
    FARPROC procedure = MakeProcInstance(AsFarProc(password::DLGCHANGEPASSWORD), instance);
    if (!procedure) {
        return;
    }
    // DialogBox returns only once the dialog has closed, so the procedure instance must stay alive
    // across the call and is freed after it.
    DialogBox(instance, resources::DlgChangePassword, dialog, procedure);
    FreeProcInstance(procedure);
    // A nonzero last argument makes the third one the handle of the control to focus. Unlike a
    // plain SetFocus, this message also updates the default button, so Enter then means OK.
    SendMessage(dialog, WM_NEXTDLGCTL, ConfigDialog.OkButton, 1);
}

void ShowRelated(HWND dialog) {
    HINSTANCE instance = framework::Framework.SaverInstance;
    FARPROC procedure = MakeProcInstance(AsFarProc(DLGRELATED), instance);
    if (!procedure) {
        return;
    }
    DialogBox(instance, resources::DlgRelated, dialog, procedure);
    FreeProcInstance(procedure);
}

BOOL OnCommand(HWND dialog, WPARAM id) {
    SaverSettingsRecord& s = Settings.SaverSettings;
    switch (id) {
    case IDOK:
        Confirm(dialog);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, 0);
        return TRUE;
    case ProtectedId:
        // The box is set from the record after the flip, so the two agree and the password button
        // follows the same value. Nothing is stored until Confirm.
        s.PWProtected ^= 1;
        SendDlgItemMessage(dialog, ProtectedId, BM_SETCHECK, s.PWProtected, 0);
        EnableWindow(ConfigDialog.SetPasswordButton, s.PWProtected ? TRUE : FALSE);
        return FALSE;
    case SetPasswordId:
        ChangePassword(dialog);
        return FALSE;
    case ResetScreenId:
        // An automatic check box has already changed its own mark when the click arrives, so its
        // state is read here rather than flipped.
        EnableWindow(GetDlgItem(dialog, IntervalId), IsDlgButtonChecked(dialog, ResetScreenId));
        return TRUE;
    case RelatedId:
        ShowRelated(dialog);
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

// Returning TRUE for WM_INITDIALOG lets the dialog manager choose the first focus; FALSE for other
// messages leaves them to default handling.
BOOL SCREENSAVERCONFIGUREDIALOG(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        return OnCommand(dialog, wParam);
    default:
        return FALSE;
    }
}

BOOL DLGRELATED(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        return TRUE;
    }
    if (message == WM_COMMAND && wParam == IDOK) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

// Registers nothing and reports success with a nonzero result.
INT RegisterConfigClasses(HINSTANCE) {
    return 1;
}

} // namespace saver
