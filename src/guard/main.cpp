// dintels-guard: the lock's trusted process, started by `dintels /s` and by nothing else. It
// takes what dintels read before it started, then holds the screen until the lock ends.
#include "guard/guard.h"
#include "guard/lock_files.h"
#include "guard/login_check.h"
#include "wire/lock_start.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int Usage() {
    std::fputs(
        "dintels-guard: is started by 'dintels /s' and 'dintels --lock'; run those instead\n",
        stderr);
    return 2;
}

// Another process of the user could trace us in the moment after the exec; once we are not
// dumpable none can, and one that did is refused.
bool Untraced() {
    prctl(PR_SET_DUMPABLE, 0);
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[4096] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const char* tracer = n > 0 ? std::strstr(text, "\nTracerPid:") : nullptr;
    return tracer && std::atoi(tracer + 11) == 0;
}

// Descriptors 0 to 2 are open, so that no connection of ours can be taken for one of them.
void OpenStandardStreams() {
    while (fcntl(0, F_GETFD) < 0 || fcntl(1, F_GETFD) < 0 || fcntl(2, F_GETFD) < 0) {
        int fd = open("/dev/null", O_RDWR);
        if (fd < 0 || fd > 2) {
            if (fd > 2) {
                close(fd);
            }
            _exit(1);
        }
    }
}

} // namespace

// dintels-guard --start FD -- SAVER-ARGUMENTS...
int main(int argc, char** argv) {
    OpenStandardStreams();
    if (!Untraced()) {
        std::fputs("dintels: the lock's guard is being traced; the screen is not locked\n", stderr);
        return 1;
    }
    if (argc < 4 || std::strcmp(argv[1], "--start") != 0 || std::strcmp(argv[3], "--") != 0) {
        return Usage();
    }
    char* end = nullptr;
    long fd = std::strtol(argv[2], &end, 10);
    wire::LockStart start;
    if (!end || *end || fd < 3 || fd > 1 << 20 || !wire::ReadLockStart(int(fd), start)) {
        return Usage();
    }
    close(int(fd));
    guard::Config config;
    // A lock by the login password that PAM cannot check would be one that nothing opens.
    char user[guard::UserNameMax] = {};
    if (start.flags & wire::StartLogin) {
        char reason[300] = {};
        if (!guard::LoginCanBegin(user, reason, sizeof reason)) {
            std::fprintf(stderr, "dintels: cannot lock by the login password: %s\n", reason);
            return 1;
        }
        config.loginUser = user;
    }
    config.sleepLock = start.sleepLock;
    config.ready = start.ready;
    config.wayland = start.flags & wire::StartWayland;
    config.protectedLock = start.flags & wire::StartProtected;
    config.othersHoldLockFile = start.flags & wire::StartOthersLockFile;
    config.stored = start.password;
    config.check = start.check;
    config.saver.descriptor = start.program;
    config.backdrop = start.backdrop & 0xFFFFFF;
    config.saver.argv = argv + 4;
    int status = guard::Run(config);
    if (status == 0) {
        guard::RemoveLockFiles(start.lockFiles);
    }
    explicit_bzero(&start, sizeof start);
    return status;
}
