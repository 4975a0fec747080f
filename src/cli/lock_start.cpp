// The settings are read here, once, and the guard is given them over a pipe: nothing done to
// the file while the lock runs can drop its protection, and the password never shows in the
// guard's arguments.
#include "cli/lock_start.h"

#include "cli/instance_lock.h"
#include "cli/start_values.h"
#include "platform/kernel/profile.h"
#include "terrain/shade.h"
#include "wire/lock_start.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cli {
namespace {

int Fail(const std::string& error) {
    std::fprintf(stderr, "dintels: %s\n", error.c_str());
    return 1;
}

// xss-lock's descriptor counts only when it is open before we open anything ourselves.
int TakeSleepLock() {
    const char* text = std::getenv("XSS_SLEEP_LOCK_FD");
    int fd = -1;
    if (text && *text && std::strspn(text, "0123456789") == std::strlen(text)) {
        fd = std::atoi(text);
    }
    unsetenv("XSS_SLEEP_LOCK_FD");
    if (fd < 3 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        return -1;
    }
    return fd;
}

// The guard beside the program in a build folder, else where it is installed.
std::string GuardPath(const std::string& program) {
    std::string folder = program.substr(0, program.rfind('/') + 1);
    std::string beside = folder + "dintels-guard";
    struct stat st;
    if (::stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return beside;
    }
    return folder + DINTELS_GUARD_FROM_PROGRAM;
}

// A guard and a saver with too few descriptors would cover the screen and never draw a prompt:
// the soft limit is raised as far as the hard one lets it, and a lock refused below that.
constexpr rlim_t DescriptorsNeeded = 64;

bool EnoughDescriptors(std::string& reason) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= DescriptorsNeeded) {
        return true;
    }
    if (files.rlim_max < DescriptorsNeeded) {
        reason = "it may open only " + std::to_string(files.rlim_max) + " files, and needs " +
                 std::to_string(DescriptorsNeeded);
        return false;
    }
    files.rlim_cur = DescriptorsNeeded;
    return setrlimit(RLIMIT_NOFILE, &files) == 0;
}

// A stack too small for the saver or a PAM module crashes them, and the lock, covering the
// screen, could never open: the soft limit is raised to the usual 8 MiB as far as the hard one
// lets it, and a lock refused where the hard limit leaves less than 1 MiB.
constexpr rlim_t StackWanted = rlim_t{8} << 20;
constexpr rlim_t StackNeeded = rlim_t{1} << 20;

bool EnoughStack(std::string& reason) {
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
        stack.rlim_cur >= StackWanted) {
        return true;
    }
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < StackNeeded) {
        reason = "its stack may grow to only " + std::to_string(stack.rlim_max >> 10) +
                 " KiB (ulimit -s), and needs " + std::to_string(StackNeeded >> 10);
        return false;
    }
    stack.rlim_cur =
        stack.rlim_max == RLIM_INFINITY ? StackWanted : std::min(stack.rlim_max, StackWanted);
    if (setrlimit(RLIMIT_STACK, &stack) != 0) {
        reason = "its limit of stack (ulimit -s) cannot be raised";
        return false;
    }
    return true;
}

// A lock that may use only so much processor time ends when it has, and any client can make it
// work: a lock that asks a password lifts the soft limit to the hard one, and is refused under
// a hard limit.
bool UnlimitedTime(std::string& reason) {
    rlimit time{};
    if (getrlimit(RLIMIT_CPU, &time) != 0 || time.rlim_cur == RLIM_INFINITY) {
        return true;
    }
    if (time.rlim_max != RLIM_INFINITY) {
        reason = "it may use only " + std::to_string(time.rlim_max) +
                 " seconds of processor time (ulimit -t), and would open when they are used up";
        return false;
    }
    time.rlim_cur = RLIM_INFINITY;
    if (setrlimit(RLIMIT_CPU, &time) != 0) {
        reason = "its limit of processor time (ulimit -t) cannot be lifted";
        return false;
    }
    return true;
}

// The guard may be handed a descriptor only if it survives the exec.
bool Inherit(int fd) {
    return fd < 0 || fcntl(fd, F_SETFD, 0) == 0;
}

// A lock by the login password reads nothing: it always asks for that one.
wire::LockStart ReadSettings(bool login) {
    wire::LockStart start;
    if (login) {
        start.flags = wire::StartProtected | wire::StartLogin;
        return start;
    }
    cli::StartValues v = cli::ReadStartValues();
    if (v.protectedFound && win16::profile::NumberOf(v.pwProtected) != 0) {
        start.flags |= wire::StartProtected;
    }
    static_assert(sizeof start.password > sizeof v.password - 1);
    std::memcpy(start.password, v.password, sizeof v.password);
    static_assert(sizeof start.check == sizeof v.check);
    std::memcpy(start.check, v.check, sizeof v.check);
    explicit_bzero(&v, sizeof v);
    return start;
}

// --daemonize: the caller's process waits only until the guard says the screen is locked, and
// exits with 0 then, or with the guard's own status if it ended before; the lock goes on in a
// child of a session of its own, whose standard input and output are /dev/null. Returns the
// descriptor the guard says it on, in that child.
int Daemonize() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        close(ready[0]);
        setsid();
        // Nothing reads or waits for our output but the log: standard error stays.
        if (int null = open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            close(null);
        }
        return ready[1];
    }
    close(ready[1]);
    char locked = 0;
    ssize_t n;
    do {
        n = read(ready[0], &locked, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) {
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

} // namespace

bool UnguardedOnWayland() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland) {
        return false;
    }
    if (std::string reason; cli::SettingsUnreadable(reason)) {
        return false;
    }
    wire::LockStart start = ReadSettings(false);
    const bool asks = start.flags & wire::StartProtected;
    explicit_bzero(&start, sizeof start);
    return !asks;
}

int StartLock(const Options& options, int argc, char** argv) {
    prctl(PR_SET_DUMPABLE, 0); // from the start: no other process of the user may trace the lock
    int sleepLock = TakeSleepLock();
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool onWayland = wayland && *wayland;
    if ((!display || !*display) && !onWayland) {
        return Fail("needs an X display (DISPLAY is not set)");
    }
    // Settings that cannot be read cannot say whether to ask a password: no lock is better
    // than one that opens on any key, or one that nothing opens. A lock by the login password
    // asks for it whatever they say.
    if (std::string reason; !options.lock && cli::SettingsUnreadable(reason)) {
        return Fail("cannot read the settings (" + reason + "), so the screen is not locked");
    }
    if (std::string reason; !EnoughDescriptors(reason) || !EnoughStack(reason)) {
        return Fail("cannot lock the screen: " + reason);
    }
    wire::LockStart start = ReadSettings(options.lock);
    // Under Wayland an X client's grabs hold X clients only: a lock that asks a password is
    // the compositor's own session lock, which the guard holds.
    if ((start.flags & wire::StartProtected) && onWayland) {
        start.flags |= wire::StartWayland;
    } else if (!display || !*display) {
        explicit_bzero(&start, sizeof start);
        return Fail("needs an X display (DISPLAY is not set)");
    }
    if (std::string reason; (start.flags & wire::StartProtected) && !UnlimitedTime(reason)) {
        explicit_bzero(&start, sizeof start);
        return Fail("cannot lock the screen: " + reason);
    }
    // Another process holding the lock file is no proof that a lock covers the display: the
    // guard looks, and locks unless one does.
    if (!cli::TakeInstanceLock()) {
        start.flags |= wire::StartOthersLockFile;
    }
    if ((start.flags & wire::StartProtected) && !(start.flags & wire::StartLogin) &&
        !start.password[0]) {
        std::fputs("dintels: the lock asks for a password, but none is stored: Enter on the "
                   "empty field opens it\n",
                   stderr);
    }
    char program[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    int self = n > 0 ? open("/proc/self/exe", O_PATH | O_CLOEXEC) : -1;
    start.sleepLock = sleepLock;
    // The guard's cover shows the first frame's grey until the saver draws over it.
    start.backdrop = terrain::PlainLevel * 0x010101u;
    start.program = self;
    int pipe[2];
    if (self < 0 || pipe2(pipe, O_CLOEXEC) != 0) {
        return Fail(std::string("cannot start the lock: ") + std::strerror(errno));
    }
    bool kept = cli::KeepInstanceLockAcrossExec(start.lockFiles);
    int ready = options.daemonize ? Daemonize() : -1;
    if (options.daemonize && ready < 0) {
        explicit_bzero(&start, sizeof start);
        return Fail(std::string("cannot start the lock: ") + std::strerror(errno));
    }
    start.ready = ready;
    bool written = wire::WriteLockStart(pipe[1], start);
    explicit_bzero(&start, sizeof start);
    close(pipe[1]);
    std::string guard = GuardPath(program);
    if (!kept || !written || !Inherit(pipe[0]) || !Inherit(sleepLock) || !Inherit(self) ||
        !Inherit(ready)) {
        return Fail(std::string("cannot start the lock: ") + std::strerror(errno));
    }
    std::string fd = std::to_string(pipe[0]);
    std::vector<const char*> args = {"dintels-guard", "--start",        fd.c_str(), "--",
                                     "dintels",       "--guarded-saver"};
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    execv(guard.c_str(), const_cast<char* const*>(args.data()));
    return Fail("cannot start the lock's guard " + guard + ": " + std::strerror(errno));
}

} // namespace cli
