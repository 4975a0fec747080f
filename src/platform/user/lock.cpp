// The question goes to the host, which knows whether a guard holds the screen.
#include "platform/user/lock.h"

#include "platform/host.h"
#include "platform/kernel/charset.h"
#include "platform/system.h"

#include <algorithm>
#include <cstring>
#include <string.h>
#include <string>

namespace win16 {

// Puts the lock's questions to the host and turns the answers into the program's types. The name
// is cut to fit and always ends in a zero when there is room for one, while the result depends on
// the host's name alone, so it also holds for a null buffer.
BOOL GetLockUserName(char* buffer, INT capacity) {
    std::string user = TheHost().LoginUser();
    if (buffer && capacity > 0) {
        std::string name = AnsiFromUtf8Lossy(user);
        std::size_t n = std::min(name.size(), std::size_t(capacity - 1));
        std::memcpy(buffer, name.data(), n);
        buffer[n] = 0;
    }
    return user.empty() ? FALSE : TRUE;
}

LockVerdict JudgeLockPassword(const char* typed) {
    // A null pointer is judged as empty text.
    std::string text = typed ? typed : "";
    HostVerdict v = TheHost().JudgePassword(text);
    // Wiped with explicit_bzero because a compiler may drop an ordinary clearing of memory that is
    // not read again.
    explicit_bzero(text.data(), text.size());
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

} // namespace win16
