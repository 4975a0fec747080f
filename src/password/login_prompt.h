// The prompt of a lock by the user's login password.
#pragma once

#include "platform/types.h"

namespace password {

win16::BOOL DLGGETLOGINPASSWORD(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                                win16::LPARAM lParam);
// The stored password's prompt in its look and flow, for a login password as people have it:
// UTF-8 of up to 512 bytes, the user's name above it, Caps Lock and the layout below it. Ends
// its dialog with 1 on the lock's word that the password is right, and 0 otherwise.

} // namespace password
