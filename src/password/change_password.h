// The change-password dialog: sets, changes or removes the stored password.
#pragma once

#include "platform/types.h"

namespace password {

struct ChangePasswordState {
    char StoredPassword[21] = {};
    char StoredCheck[160] = {}; // the check kept beside it
    bool HelpShown = false;
    win16::HWND OldField = 0, NewField = 0, RetypeField = 0;
    win16::HWND OldLabel = 0, NewLabel = 0, RetypeLabel = 0;
    win16::HWND OkButton = 0;
};

extern ChangePasswordState ChangePassword;

win16::BOOL DLGCHANGEPASSWORD(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                              win16::LPARAM lParam);

} // namespace password
