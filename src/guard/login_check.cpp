// Each check is a fork of the guard, in a process group of its own, with standard input and
// output on /dev/null, its standard error kept for what a module has to say, and of everything
// else only its end of the conversation: not the X connection, not the saver's socket. The
// conversation is a socket pair of records: the child's questions and messages go up it for the
// person, the person's answers come down it, and the child's last word is its verdict. The
// check ends when the child ends, whoever else still holds the socket (a module's own child),
// and what it left in its group is killed then. A crash, a hang or any end but a word of
// success and a clean exit is a wrong password. Only pam_authenticate decides: the session is
// open already, and the account checks of pam_acct_mgmt (an expired account or password, hours
// of access) are for a new login; a lock that refused the right password for them would keep
// its user from their own open work, which whoever set those rules can end by other means.
#include "guard/login_check.h"

#include "guard/clock.h"

#include <algorithm>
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
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace guard {
namespace {

constexpr char Yes = 'Y', No = 'N';
constexpr int AnswerFd = 3;

static_assert(int(Says::HiddenQuestion) == PAM_PROMPT_ECHO_OFF &&
              int(Says::EchoQuestion) == PAM_PROMPT_ECHO_ON && int(Says::Error) == PAM_ERROR_MSG &&
              int(Says::Info) == PAM_TEXT_INFO);

void Drop(pam_response* replies, int count) {
    for (int i = 0; i < count; ++i) {
        if (replies[i].resp) {
            explicit_bzero(replies[i].resp, std::strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
    }
    std::free(replies);
}

// Every message in turn to the talk; a question it has no answer for ends the conversation.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    auto* talk = static_cast<Talk*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG) {
        return PAM_CONV_ERR;
    }
    auto* replies =
        static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (!replies) {
        return PAM_BUF_ERR;
    }
    Reply reply = {};
    for (int i = 0; i < count; ++i) {
        int style = messages[i]->msg_style;
        bool question = style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON;
        bool known = question || style == PAM_ERROR_MSG || style == PAM_TEXT_INFO;
        const char* text = messages[i]->msg ? messages[i]->msg : "";
        if (!known || !talk->Exchange(Says(style), text, reply) ||
            (question && !(replies[i].resp = strdup(reply)))) {
            explicit_bzero(reply, sizeof reply);
            Drop(replies, count);
            return PAM_CONV_ERR;
        }
        explicit_bzero(reply, sizeof reply);
    }
    *responses = replies;
    return PAM_SUCCESS;
}

bool SendTo(int socket, wire::RecordKind kind, std::uint32_t value, const char* text) {
    wire::Record r;
    r.kind = kind;
    r.value = value;
    r.length = std::uint32_t(strnlen(text, wire::TextMax));
    std::memcpy(r.text, text, r.length);
    return wire::SendRecord(socket, r);
}

// The child's conversation, over descriptor 3. It waits for each answer as long as the guard
// lets it: the guard kills it when a question has waited too long.
class ChildTalk final : public Talk {
  public:
    ChildTalk(const char* typed, std::size_t length) {
        whole_ = length <= wire::TextMax && !std::memchr(typed, 0, length);
        if (whole_) {
            std::memcpy(password_, typed, length);
        }
    }
    ~ChildTalk() { explicit_bzero(password_, sizeof password_); }

    bool Whole() const { return whole_; }

    bool Exchange(Says style, const char* text, Reply& reply) override {
        reply[0] = 0;
        if (style == Says::HiddenQuestion && !given_) {
            given_ = true;
            std::memcpy(reply, password_, sizeof password_);
            return true;
        }
        if (style == Says::Info || style == Says::Error) {
            SendTo(AnswerFd, wire::RecordKind::Message,
                   style == Says::Error ? wire::Error : wire::Info, text);
            return true;
        }
        bool echo = style == Says::EchoQuestion;
        if (!SendTo(AnswerFd, wire::RecordKind::Question, echo ? wire::Echo : wire::Hidden, text)) {
            return false;
        }
        return AwaitReply(reply);
    }

  private:
    static bool AwaitReply(Reply& reply) {
        wire::Record r;
        for (;;) {
            pollfd p{AnswerFd, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) {
                return false;
            }
            switch (wire::ReceiveRecord(AnswerFd, r)) {
            case wire::Received::Nothing:
                continue;
            case wire::Received::Closed:
                return false;
            case wire::Received::Record:
                break;
            }
            bool answered = r.kind == wire::RecordKind::Reply && r.value == 0 &&
                            !std::memchr(r.text, 0, r.length);
            if (answered) {
                std::memcpy(reply, r.text, r.length + 1);
            }
            wire::Wipe(r);
            return answered;
        }
    }

    char password_[wire::TextMax + 1] = {};
    bool whole_ = false;
    bool given_ = false;
};

// In a child: standard input and output on /dev/null, the answer's descriptor as 3 (closed in
// any program a module runs), nothing else of the guard's.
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
    setpgid(0, 0);
    ChildTalk talk(typed, length);
    bool right = BecomeCheck(guard, answer) && talk.Whole() && authenticate(user, talk);
    if (right) {
        SendTo(AnswerFd, wire::RecordKind::Verdict, std::uint32_t(wire::Verdict::Right), "");
    }
    _exit(right ? 0 : 1);
}

// Answers the one question of pam_start's modules, if any ask: none is asked here.
class Silence final : public Talk {
  public:
    bool Exchange(Says style, const char*, Reply&) override {
        return style == Says::Info || style == Says::Error;
    }
};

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
        Silence nothing;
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

// Kills the child and, while its number cannot yet be taken by another process (it is not
// reaped), whatever it left in its process group; then reaps it.
void Reap(pid_t pid, bool group) {
    if (group) {
        kill(-pid, SIGKILL);
    }
    kill(pid, SIGKILL);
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

bool PamAuthenticates(const char* user, Talk& talk) {
    pam_conv conv{Converse, &talk};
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
    Reap(pid, false);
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
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return false;
    }
    pid_t guard = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        RunCheck(authenticate_, user, typed, length, guard, pair[1]);
    }
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return false;
    }
    setpgid(pid, pid); // as the child does itself, so that neither waits for the other
    pid_ = pid;
    socket_ = pair[0];
    closed_ = false;
    since_ = now;
    limit_ = LoginCheckLimitMs;
    awaiting_ = saidRight_ = false;
    says_ = 0;
    return true;
}

// Whether the child has ended, leaving it unreaped so that its group is still its own.
bool LoginCheck::Ended(int& status) {
    siginfo_t info{};
    if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_) {
        return false;
    }
    status = info.si_code == CLD_EXITED ? info.si_status : -1;
    return true;
}

LoginCheck::Step LoginCheck::Next(std::uint32_t now, wire::Record& said) {
    if (!Running()) {
        return Step::Nothing;
    }
    int status = -1;
    bool ended = Ended(status); // first, so that every word it said before is read below
    bool malformed = false;
    while (!closed_) {
        wire::Received got = wire::ReceiveRecord(socket_, said);
        if (got == wire::Received::Nothing) {
            break;
        }
        // An end of the socket, or words that are no record: nothing more is read, and the
        // child's own end decides (an ending child closes its socket before it is seen to end).
        if (got == wire::Received::Closed) {
            closed_ = true;
            break;
        }
        bool question = said.kind == wire::RecordKind::Question;
        if (said.kind == wire::RecordKind::Verdict && said.length == 0) {
            saidRight_ = said.value == std::uint32_t(wire::Verdict::Right);
            continue;
        }
        if (!question && said.kind != wire::RecordKind::Message) {
            malformed = true;
            break;
        }
        if (question && (ended || awaiting_)) {
            continue; // nobody is left to answer, or it cannot ask twice at once
        }
        if (question) {
            awaiting_ = true;
            since_ = now;
            limit_ = QuestionLimitMs;
        }
        if (++says_ > SaysMax && !question) {
            continue;
        }
        said.value = said.value != 0 ? 1u : 0u;
        return Step::Said;
    }
    wire::Wipe(said);
    if (!ended && !malformed && !Due(now, since_, limit_)) {
        return Step::Nothing;
    }
    bool right = ended && status == 0 && saidRight_ && !malformed;
    Stop();
    return right ? Step::Right : Step::Wrong;
}

void LoginCheck::Answer(const char* text, std::size_t length, bool giveUp, std::uint32_t now) {
    if (!Running() || !awaiting_) {
        return;
    }
    wire::Record r;
    r.kind = wire::RecordKind::Reply;
    r.value = giveUp ? 1u : 0u;
    r.length = std::uint32_t(giveUp ? 0 : std::min(length, wire::TextMax));
    std::memcpy(r.text, text, r.length);
    wire::SendRecord(socket_, r);
    wire::Wipe(r);
    awaiting_ = false;
    since_ = now;
    limit_ = LoginCheckLimitMs;
}

void LoginCheck::Stop() {
    if (pid_ > 0) {
        Reap(pid_, true);
        close(socket_);
    }
    pid_ = -1;
    socket_ = -1;
    awaiting_ = false;
}

} // namespace guard
