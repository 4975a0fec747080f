// The lock's own word on a typed password, where a lock judges it rather than the program.
#pragma once

#include "platform/types.h"

namespace win16 {

struct LockVerdict {
    enum class Kind {
        Local, // nothing judges here: the program compares the password with the stored one
        Right, // the lock ends
        Wrong, // waitMs until the next try is judged
        Later, // not judged, too soon after a wrong try; waitMs until one is
    };
    Kind kind = Kind::Local;
    DWORD waitMs = 0;
};

BOOL GetLockUserName(char* buffer, INT capacity);
// TRUE where the lock asks for the login password of a user, whose name it writes (a character
// Windows-1252 lacks as '?'); FALSE, with the empty text, where it asks none or the stored one.

LockVerdict JudgeLockPassword(const char* typed);
// Asks the lock about the typed text (its bytes as the field holds them) and waits for the
// answer.

} // namespace win16
