// fork and exec with nothing kept but the socket and the standard streams: every other
// descriptor is closed, the signal mask is emptied, and the child dies with the guard.
//
// A freshly executed program may be traced by any other process of its user until it makes
// itself undumpable. So the child asks to be traced by the guard before the exec: a process has
// one tracer at most, and none other can attach. Once the saver has made itself undumpable and
// said hello, it stops itself, and the guard lets go of it.
#include "guard/saver_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace guard {

namespace {

constexpr int SaverSocket = 3;

// In the child: the saver's socket at its place, the rest of ours closed, then the program.
[[noreturn]] void RunSaver(const SaverProgram& program, int socket, pid_t guard) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != guard || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        _exit(1); // the guard ended before the line above took effect, or cannot watch us
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int exe = fcntl(program.descriptor, F_DUPFD_CLOEXEC, SaverSocket + 1);
    bool placed = socket == SaverSocket ? fcntl(socket, F_SETFD, 0) == 0
                                        : dup2(socket, SaverSocket) == SaverSocket;
    if (exe < 0 || !placed) {
        _exit(1);
    }
    // Without close_range (an old kernel, a filter) the saver would hold the guard's X
    // connection: it does not run at all then.
    if ((exe > SaverSocket + 1 && close_range(SaverSocket + 1, unsigned(exe - 1), 0) != 0) ||
        close_range(unsigned(exe + 1), ~0u, 0) != 0) {
        _exit(1);
    }
    // A terminal's hangup or Ctrl+C is for the guard to judge, not for the saver.
    setpgid(0, 0);
    execveat(exe, "", program.argv, environ, AT_EMPTY_PATH);
    _exit(127);
}

} // namespace

bool SaverProcess::Start(const SaverProgram& program) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return false;
    }
    pid_t guard = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        RunSaver(program, pair[1], guard);
    }
    close(pair[1]);
    // The kernel says who sent each message, so that a hello from anyone else is dropped.
    int on = 1;
    setsockopt(pair[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    pid_ = pid;
    socket_ = pair[0];
    ready_ = stoppedForHello_ = false;
    traced_ = true;
    execSeen_ = false;
    return true;
}

// The exec stops the child once; a stop of its own after its hello is the sign to let it go;
// any other signal is passed on, but a stop that is not its own is not. The saver stops only
// once its hello is on the socket, so a stop with a hello still unread is its own too: it is
// let go once the hello has been taken.
void SaverProcess::Stopped(int signal) {
    if (signal == SIGTRAP && !execSeen_) {
        execSeen_ = true;
        ptrace(PTRACE_SETOPTIONS, pid_, nullptr, reinterpret_cast<void*>(PTRACE_O_EXITKILL));
        ptrace(PTRACE_CONT, pid_, nullptr, nullptr);
    } else if (signal == SIGSTOP && ready_) {
        LetGo();
    } else if (signal == SIGSTOP && HelloWaiting()) {
        stoppedForHello_ = true;
    } else {
        long passed = signal == SIGSTOP || signal == SIGTRAP ? 0 : signal;
        ptrace(PTRACE_CONT, pid_, nullptr, reinterpret_cast<void*>(passed));
    }
}

bool SaverProcess::HelloWaiting() const {
    pollfd p{socket_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void SaverProcess::LetGo() {
    ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    traced_ = stoppedForHello_ = false;
}

void SaverProcess::TakeOver(int socket) {
    close(socket_);
    socket_ = socket;
    ready_ = true;
    socklen_t size = sizeof sendLimit_;
    if (getsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &sendLimit_, &size) != 0) {
        sendLimit_ = 0;
    }
    if (stoppedForHello_) {
        LetGo();
    }
}

void SaverProcess::Forget() {
    if (socket_ >= 0) {
        close(socket_);
    }
    socket_ = -1;
    pid_ = -1;
    ready_ = stoppedForHello_ = false;
}

bool SaverProcess::Send(const wire::Record& record) {
    if (!ready_ || (record.kind == wire::RecordKind::Motion && Behind())) {
        return false;
    }
    return wire::SendRecord(socket_, record);
}

bool SaverProcess::SendWith(const wire::Record& record, int fd) {
    return ready_ && wire::SendRecordWith(socket_, record, fd);
}

bool SaverProcess::Behind() const {
    int queued = 0;
    return sendLimit_ > 0 && ioctl(socket_, SIOCOUTQ, &queued) == 0 && queued > sendLimit_ / 2;
}

bool SaverProcess::Ended() const {
    siginfo_t info{};
    return pid_ > 0 && waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
}

bool SaverProcess::Reap(int& status) {
    while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
        if (!WIFSTOPPED(status)) {
            Forget();
            return true;
        }
        if (traced_) {
            Stopped(WSTOPSIG(status));
        }
    }
    return false;
}

int SaverProcess::Kill() {
    int status = 0;
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // A child we trace may still report a stop from before the kill: only its end counts.
        pid_t got;
        while (((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) ||
               (got == pid_ && WIFSTOPPED(status))) {
        }
    }
    Forget();
    return status;
}

void DescribeEnd(int status, char* text, std::size_t size) {
    if (WIFSIGNALED(status)) {
        std::snprintf(text, size, "was killed by signal %d", WTERMSIG(status));
    } else {
        std::snprintf(text, size, "exited with status %d", WEXITSTATUS(status));
    }
}

} // namespace guard
