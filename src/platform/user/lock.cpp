// The question goes to the host, which knows whether a guard holds the screen.
#include "platform/user/lock.h"

#include "platform/host.h"
#include "platform/kernel/charset.h"
#include "platform/system.h"

#include <algorithm>
#include <cstring>
#include <string.h>
#include <string>
#include <unistd.h>

namespace win16 {

BOOL GetLockUserName(char* buffer, INT capacity) {
    std::string user = TheHost().LoginUser();
    // The capacity test comes first because capacity - 1 is turned into an unsigned size, where a
    // negative value would become huge.
    if (buffer && capacity > 0) {
        std::string name = AnsiFromUtf8Lossy(user);
        // One byte is kept for the terminator, which memcpy does not add: with capacity 4, "Maria"
        // is stored as "Mar".
        std::size_t n = std::min(name.size(), std::size_t(capacity - 1));
        std::memcpy(buffer, name.data(), n);
        buffer[n] = 0;
    }
    // Judged by the host's own string, so a null or short buffer does not change the answer.
    return user.empty() ? FALSE : TRUE;
}

namespace {

// The wait is carried over whatever the kind. A host kind without a case here would come out as
// Local, the default of LockVerdict.
LockVerdict FromHost(const HostVerdict& v) {
    LockVerdict verdict;
    verdict.waitMs = v.waitMs;
    switch (v.kind) {
    case HostVerdict::Kind::Local:
        verdict.kind = LockVerdict::Kind::Local;
        break;
    case HostVerdict::Kind::Right:
        verdict.kind = LockVerdict::Kind::Right;
        break;
    case HostVerdict::Kind::Wrong:
        verdict.kind = LockVerdict::Kind::Wrong;
        break;
    case HostVerdict::Kind::Later:
        verdict.kind = LockVerdict::Kind::Later;
        break;
    }
    return verdict;
}

void Copy(const std::string& text, char* buffer, INT capacity) {
    if (buffer && capacity > 0) {
        std::size_t n = std::min(text.size(), std::size_t(capacity - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
}

} // namespace

LockVerdict JudgeLockPassword(const char* typed) {
    std::string text = typed ? typed : "";
    HostVerdict v = TheHost().JudgePassword(text);
    // Wiped with explicit_bzero because a plain memset just before the string is freed may be
    // optimised away. This clears the local copy only; the caller still has to clear `typed`.
    explicit_bzero(text.data(), text.size());
    return FromHost(v);
}

BOOL BeginLockTry(const char* typed) {
    std::string text = typed ? typed : "";
    bool sent = TheHost().BeginLockTry(text);
    explicit_bzero(text.data(), text.size());
    return sent ? TRUE : FALSE;
}

BOOL AnswerLockQuestion(const char* typed, BOOL giveUp) {
    // When giving up, the typed text is not even copied, and the host gets an empty answer with
    // the flag set.
    std::string text = typed && !giveUp ? typed : "";
    bool sent = TheHost().AnswerLockQuestion(text, giveUp != FALSE);
    explicit_bzero(text.data(), text.size());
    return sent ? TRUE : FALSE;
}

BOOL TakeLockNews(LockNews& news) {
    HostLockNews n;
    // `news` is left untouched when there is nothing to take.
    if (!TheHost().TakeLockNews(n)) {
        return FALSE;
    }
    news = LockNews{};
    news.verdict = FromHost(n.verdict);
    news.echo = n.echo ? TRUE : FALSE;
    news.text = AnsiFromUtf8Lossy(n.text);
    switch (n.kind) {
    case HostLockNews::Kind::Verdict:
        news.kind = LockNews::Kind::Verdict;
        break;
    case HostLockNews::Kind::Question:
        news.kind = LockNews::Kind::Question;
        break;
    case HostLockNews::Kind::Info:
        news.kind = LockNews::Kind::Info;
        break;
    case HostLockNews::Kind::Error:
        news.kind = LockNews::Kind::Error;
        break;
    }
    return TRUE;
}

INT GetLockFailures(std::int64_t* lastAt) {
    // One tally supplies both values, so the count and the time belong to the same moment.
    HostTally t = TheHost().LockTally();
    if (lastAt) {
        *lastAt = t.lastAt;
    }
    return INT(t.failures);
}

DWORD GetRefusedKeys() {
    return DWORD(TheHost().RefusedKeys());
}

DWORD GetLockWaitLeft() {
    return DWORD(TheHost().LockWaitLeft());
}

INT GetLockHostName(char* buffer, INT capacity) {
    char name[256] = {};
    // The last byte stays out of reach and zero, so a name cut at 255 bytes still ends properly.
    if (gethostname(name, sizeof name - 1) != 0) {
        name[0] = 0;
    }
    std::string shown = AnsiFromUtf8Lossy(name);
    Copy(shown, buffer, capacity);
    // Matches what Copy stores: a 12-character name with capacity 8 gives 7. A null buffer does
    // not change the result, and capacity 0 gives 0.
    return INT(std::min(shown.size(), std::size_t(capacity > 0 ? capacity - 1 : 0)));
}

} // namespace win16
