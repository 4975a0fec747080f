// The lock's own word on a typed password, where a lock judges it rather than the program.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <string>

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

// What the lock said during a try of the login password.
struct LockNews {
    enum class Kind {
        Verdict,  // the try is over
        Question, // text: a further question, to answer with AnswerLockQuestion
        Info,     // text: something to show
        Error,    // text: something gone wrong, to show until the next try
    };
    Kind kind = Kind::Verdict;
    LockVerdict verdict;
    BOOL echo = FALSE; // a Question whose answer may show as it is typed
    std::string text;  // Windows-1252, a character it lacks as '?'
};

BOOL GetLockUserName(char* buffer, INT capacity);
// TRUE where the lock asks for the login password of a user, whose name it writes (a character
// Windows-1252 lacks as '?'); FALSE, with the empty text, where it asks none or the stored one.

LockVerdict JudgeLockPassword(const char* typed);
// Asks the lock about the typed text (its bytes as the field holds them) and waits for the
// answer.

BOOL BeginLockTry(const char* typed);
// Hands the typed login password (UTF-8, as the field holds it) to the lock without waiting:
// what the lock says of it comes from TakeLockNews. FALSE where no lock takes it.

BOOL AnswerLockQuestion(const char* typed, BOOL giveUp);
// Answers the lock's question with the typed text (UTF-8), or gives the try up.

BOOL TakeLockNews(LockNews& news);
// The next thing the lock said of the try under way; FALSE while there is nothing new.

INT GetLockFailures(std::int64_t* lastAt);
// Wrong tries since the lock began, and when the last was made (seconds since 1970).

DWORD GetRefusedKeys();
// A count of the key presses the lock threw away while it took none; it grows by one a key.

DWORD GetLockWaitLeft();
// How long, in milliseconds, the lock goes on throwing keys away; 0 once it takes them.

INT GetLockHostName(char* buffer, INT capacity);
// The name of this machine, as the lock shows it.

} // namespace win16
