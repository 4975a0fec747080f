// fork with nothing kept but the socket and the standard streams: every other descriptor is
// closed, the signal mask is emptied, and the child dies with the guard.
#include "guard/saver_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace guard {

bool SaverProcess::Start(int (*saver)(int socket, void* context), void* context) {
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
        // No exec: the child is as untraceable as the guard from its first instruction on, and
        // runs the saver with nothing of the guard's but its own end of the pair.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != guard) {
            _exit(1); // the guard ended before the line above took effect
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int socket = pair[1];
        if (socket > 3) {
            close_range(3, unsigned(socket - 1), 0);
        }
        close_range(unsigned(socket + 1), ~0u, 0);
        // A terminal's hangup or Ctrl+C is for the guard to judge, not for the saver.
        setpgid(0, 0);
        _exit(saver(socket, context));
    }
    close(pair[1]);
    // The kernel says who sent each message, so that a hello from anyone else is dropped.
    int on = 1;
    setsockopt(pair[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    pid_ = pid;
    socket_ = pair[0];
    ready_ = false;
    return true;
}

void SaverProcess::TakeOver(int socket) {
    close(socket_);
    socket_ = socket;
    ready_ = true;
}

void SaverProcess::Forget() {
    if (socket_ >= 0) {
        close(socket_);
    }
    socket_ = -1;
    pid_ = -1;
    ready_ = false;
}

bool SaverProcess::Reap(int& status) {
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) {
        return false;
    }
    Forget();
    return true;
}

int SaverProcess::Kill() {
    int status = 0;
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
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
