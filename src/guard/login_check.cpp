// Each check is a fork of the guard with standard input and output on /dev/null, its standard
// error kept for what a module has to say, and of everything else only the pipe of its answer:
// not the X connection, not the saver's socket. A crash, a hang or any answer but one byte of
// success is a wrong password. Only pam_authenticate decides: the session is open already, and
// the account checks of pam_acct_mgmt (an expired account or password, hours of access) are
// for a new login; a lock that refused the right password for them would keep its user from
// their own open work, which whoever set those rules can end by other means.
#include "guard/login_check.h"

#include "guard/clock.h"
#include "wire/records.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace guard {
namespace {

constexpr char Yes = 'Y', No = 'N';
constexpr int AnswerFd = 3;

struct Conversation {
    const char* password = nullptr; // null: nothing is answered
    bool asked = false;
};

void Drop(pam_response* replies, int count) {
    for (int i = 0; i < count; ++i) {
        if (replies[i].resp) {
            explicit_bzero(replies[i].resp, std::strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
    }
    std::free(replies);
}

// The password is the answer to the first question that hides what is typed; messages have
// nowhere to show, and any other question has no answer here.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    auto* c = static_cast<Conversation*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG) {
        return PAM_CONV_ERR;
    }
    auto* replies =
        static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (!replies) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        int style = messages[i]->msg_style;
        if (style == PAM_ERROR_MSG || style == PAM_TEXT_INFO) {
            continue;
        }
        if (style != PAM_PROMPT_ECHO_OFF || c->asked || !c->password ||
            !(replies[i].resp = strdup(c->password))) {
            Drop(replies, count);
            return PAM_CONV_ERR;
        }
        c->asked = true;
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// In a child: standard input and output on /dev/null, the answer's pipe as descriptor 3 (closed
// in any program a module runs), nothing else of the guard's.
bool KeepOnly(int answer) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1) {
        return false;
    }
    if (answer != AnswerFd && dup2(answer, AnswerFd) != AnswerFd) {
        return false;
    }
    return close_range(AnswerFd + 1, ~0u, 0) == 0 && fcntl(AnswerFd, F_SETFD, FD_CLOEXEC) == 0;
}

// A child dies with the guard, and hears the signals the guard held back.
bool BecomeCheck(pid_t guard, int answer) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    return getppid() == guard && KeepOnly(answer);
}

void Say(const char* reply) {
    std::size_t length = std::strlen(reply);
    while (length > 0) {
        ssize_t n = write(AnswerFd, reply, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        reply += n;
        length -= std::size_t(n);
    }
}

[[noreturn]] void RunCheck(Authenticate authenticate, const char* user, const char* typed,
                           std::size_t length, pid_t guard, int answer) {
    char password[wire::TextMax + 1] = {};
    bool whole = length <= wire::TextMax && !std::memchr(typed, 0, length);
    if (whole) {
        std::memcpy(password, typed, length);
    }
    bool right = BecomeCheck(guard, answer) && whole && authenticate(user, password);
    explicit_bzero(password, sizeof password);
    if (right) {
        const char yes[] = {Yes, 0};
        Say(yes);
    }
    _exit(right ? 0 : 1);
}

[[noreturn]] void TellWhetherPamBegins(pid_t guard, int answer) {
    char reply[UserNameMax + 200] = {};
    if (!BecomeCheck(guard, answer)) {
        _exit(1);
    }
    uid_t uid = getuid();
    const passwd* who = getpwuid(uid);
    if (!who || !who->pw_name || !*who->pw_name || std::strlen(who->pw_name) >= UserNameMax) {
        std::snprintf(reply, sizeof reply, "%cthe user %u has no name in the user database", No,
                      unsigned(uid));
    } else {
        Conversation nothing;
        pam_conv conversation{Converse, &nothing};
        pam_handle_t* handle = nullptr;
        int result = pam_start(PamService, who->pw_name, &conversation, &handle);
        if (result == PAM_SUCCESS) {
            std::snprintf(reply, sizeof reply, "%c%s", Yes, who->pw_name);
        } else {
            std::snprintf(reply, sizeof reply, "%cPAM cannot begin with the service '%s': %s", No,
                          PamService, pam_strerror(handle, result));
        }
        if (handle) {
            pam_end(handle, result);
        }
    }
    Say(reply);
    _exit(0);
}

// The child's descriptor for its answer, and ours to read it from, which never blocks.
pid_t Fork(int& answer) {
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe[0]);
        answer = pipe[1];
        return 0;
    }
    close(pipe[1]);
    if (pid < 0) {
        close(pipe[0]);
        return -1;
    }
    answer = pipe[0];
    return pid;
}

void Reap(pid_t pid) {
    kill(pid, SIGKILL); // it has answered, ended or overrun: nothing of it may go on
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Reads until the child closes its end, or the time is up.
std::size_t ReadAll(int fd, char* buffer, std::size_t size) {
    std::uint32_t start = Now();
    std::size_t got = 0;
    while (got < size && !Due(Now(), start, LoginCheckLimitMs)) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 100);
        ssize_t n = read(fd, buffer + got, size - got);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            break;
        }
        got += n > 0 ? std::size_t(n) : 0;
    }
    return got;
}

} // namespace

bool PamAuthenticates(const char* user, const char* password) {
    Conversation conversation{password, false};
    pam_conv conv{Converse, &conversation};
    pam_handle_t* handle = nullptr;
    int result = pam_start(PamService, user, &conv, &handle);
    if (result == PAM_SUCCESS) {
        result = pam_authenticate(handle, 0);
    }
    if (result == PAM_SUCCESS) {
        // A ticket that ran out while the screen was locked is renewed, as other lockers do.
        pam_setcred(handle, PAM_REFRESH_CRED);
    }
    if (handle) {
        pam_end(handle, result);
    }
    return result == PAM_SUCCESS;
}

bool LoginCanBegin(char (&user)[UserNameMax], char* reason, std::size_t reasonSize) {
    pid_t guard = getpid();
    int answer = -1;
    pid_t pid = Fork(answer);
    if (pid == 0) {
        TellWhetherPamBegins(guard, answer);
    }
    if (pid < 0) {
        std::snprintf(reason, reasonSize, "cannot start the check of PAM: %s",
                      std::strerror(errno));
        return false;
    }
    char reply[UserNameMax + 200] = {};
    std::size_t got = ReadAll(answer, reply, sizeof reply - 1);
    close(answer);
    Reap(pid);
    if (got > 1 && reply[0] == Yes && got - 1 < UserNameMax) {
        std::memcpy(user, reply + 1, got - 1);
        user[got - 1] = 0;
        return true;
    }
    std::snprintf(reason, reasonSize, "%s",
                  got > 1 && reply[0] == No ? reply + 1
                                            : "the check of PAM ended without an answer");
    return false;
}

LoginCheck::~LoginCheck() {
    Stop();
}

bool LoginCheck::Start(const char* user, const char* typed, std::size_t length, std::uint32_t now) {
    Stop();
    pid_t guard = getpid();
    int answer = -1;
    pid_t pid = Fork(answer);
    if (pid == 0) {
        RunCheck(authenticate_, user, typed, length, guard, answer);
    }
    if (pid < 0) {
        return false;
    }
    pid_ = pid;
    answer_ = answer;
    startedAt_ = now;
    return true;
}

std::optional<bool> LoginCheck::Result(std::uint32_t now) {
    if (!Running()) {
        return std::nullopt;
    }
    char byte = 0;
    ssize_t n = read(answer_, &byte, 1);
    bool answered = n >= 0 || (errno != EAGAIN && errno != EINTR);
    if (!answered && !Due(now, startedAt_, LoginCheckLimitMs)) {
        return std::nullopt;
    }
    Stop();
    return n == 1 && byte == Yes;
}

void LoginCheck::Stop() {
    if (pid_ > 0) {
        Reap(pid_);
        close(answer_);
    }
    pid_ = -1;
    answer_ = -1;
}

} // namespace guard
