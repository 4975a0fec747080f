// What `dintels /s` and `dintels --lock` hand the guard program it starts, over a pipe: the
// settings as they were when the lock began, and the descriptors the guard keeps.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace wire {

enum LockStartFlags : std::uint32_t {
    StartProtected = 1,      // the settings ask for a password on wake
    StartOthersLockFile = 2, // another process holds the instance-lock file
    StartLogin = 4,          // --lock: the user's login password, through PAM; none is stored
    StartWayland = 8,        // the session lock of the Wayland compositor, not the X display
};

// A lock file the program holds, which the guard removes when the lock ends well.
struct HeldLockFile {
    std::int32_t folder = -1;     // the folder it lies in
    std::int32_t file = -1;       // the file, locked
    std::uint32_t madeFolder = 0; // this run made the folder, which goes too once empty
    char name[256] = {};          // its name in the folder, zero-terminated
};

struct LockStart {
    std::uint32_t flags = 0;
    char password[24] = {};      // the stored password, scrambled, zero-terminated
    char check[160] = {};        // its check, zero-terminated
    std::int32_t sleepLock = -1; // xss-lock's descriptor, or -1
    std::int32_t program = -1;   // the program's own file, to start each saver from
    std::uint32_t backdrop = 0;  // 0xRRGGBB: the colour the saver's screen starts in
    HeldLockFile lockFiles[2];   // the instance-lock files, unused ones with file -1
    std::int32_t ready = -1;     // a pipe to write a byte to once locked (--daemonize), or -1
};

static_assert(sizeof(LockStart) <= PIPE_BUF, "one write to a pipe takes it whole");

// Writes the whole of it at once, as a pipe takes it.
inline bool WriteLockStart(int fd, const LockStart& start) {
    ssize_t n;
    do {
        n = ::write(fd, &start, sizeof start);
    } while (n < 0 && errno == EINTR);
    return n == ssize_t(sizeof start);
}

// Reads it whole, or fails; the password ends with a zero whatever was sent.
inline bool ReadLockStart(int fd, LockStart& start) {
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&start);
    while (got < sizeof start) {
        ssize_t n = ::read(fd, bytes + got, sizeof start - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            explicit_bzero(&start, sizeof start);
            return false;
        }
        got += std::size_t(n);
    }
    start.password[sizeof start.password - 1] = 0;
    start.check[sizeof start.check - 1] = 0;
    for (HeldLockFile& held : start.lockFiles) {
        held.name[sizeof held.name - 1] = 0;
    }
    return true;
}

} // namespace wire
