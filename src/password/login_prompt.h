// The prompt of a lock by the user's login password.
#pragma once

#include "platform/types.h"

namespace password {

win16::BOOL DLGGETLOGINPASSWORD(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                                win16::LPARAM lParam);
// The prompt of a lock by the login password, in the stored password's look: UTF-8 of up to
// 512 bytes, the machine, the time and the user's name above it, the key that woke it as its
// first character; PAM's further questions and messages in it as the lock passes them on;
// after a wrong try the same prompt, taking nothing until the lock's wait is over; Caps Lock
// and the layout below it. Ends its dialog with 1 on the lock's word that the password is
// right, and 0 on Cancel or 30 s left alone.

} // namespace password
