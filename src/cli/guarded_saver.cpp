// The guard traces us from before our exec, so that no other process of the user can attach
// itself before we are undumpable; then we stop, it lets go, and the kernel's TracerPid says
// that nothing traces us any more. A saver traced by anything else never starts.
#include "cli/guarded_saver.h"

#include "wire/records.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace cli {
namespace {

constexpr int GuardSocket = 3;

std::string ReadSmallFile(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char text[4096];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::string(text, std::size_t(n)) : std::string();
}

// The process tracing us, 0 for none, -1 when that cannot be told.
int Tracer() {
    std::string status = ReadSmallFile("/proc/self/status");
    std::size_t at = status.find("\nTracerPid:");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 11);
}

// Under memory pressure the kernel ends the saver, which the guard starts again, and not the
// guard: raising our own score needs no privilege, but it must come before we are undumpable,
// which gives our files in /proc to root.
void OfferToTheOutOfMemoryKiller() {
    int fd = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        static const char most[] = "1000";
        [[maybe_unused]] ssize_t n = ::write(fd, most, sizeof most - 1);
        ::close(fd);
    }
}

} // namespace

int BecomeGuardedSaver(std::string& error) {
    OfferToTheOutOfMemoryKiller();
    ::prctl(PR_SET_DUMPABLE, 0);
    if (Tracer() != ::getppid()) {
        error = "the saver is not watched by the lock's guard alone, so it does not start";
        return -1;
    }
    int link = wire::SayHello(GuardSocket);
    if (link < 0) {
        error = "cannot reach the lock's guard";
        return -1;
    }
    ::raise(SIGSTOP); // the guard stops tracing us here
    if (Tracer() != 0) {
        ::close(link);
        error = "the saver is still being traced, so it does not start";
        return -1;
    }
    return link;
}

} // namespace cli
