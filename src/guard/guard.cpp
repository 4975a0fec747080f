// One poll loop over the X connection, the saver's socket and the signals. A protected lock
// ends only on the guard's own verdict on a typed password; one that asks no password ends when
// the saver says it woke. Any other end of the saver starts a new one.
#include "guard/guard.h"

#include "guard/clock.h"
#include "guard/wayland/session_lock.h"
#include "guard/x_screen.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <utility>

namespace guard {
namespace {

constexpr std::uint32_t BusyMs = 100;     // the loop's turn while the lock is not settled
constexpr std::uint32_t IdleMs = 1000;    // the longest sleep of a lock that holds
constexpr int EventsPerTurn = 1024;       // then the saver and the signals have their turn
constexpr std::uint32_t SilenceMs = 5000; // a saver this long without a heartbeat is hung
constexpr std::uint32_t StallMs = 2500;   // a turn this long: we were held up ourselves
// Records read from a saver that is still running before the screen is tended again.
constexpr int RecordsPerWake = 64;

std::unique_ptr<Screen> MakeScreen(bool wayland) {
    if (wayland) {
        return std::make_unique<SessionLock>();
    }
    return std::make_unique<XScreen>();
}

} // namespace

Guard::Guard(const Config& config)
    : config_(config), sleepLock_(config.sleepLock), ready_(config.ready),
      screen_(MakeScreen(config.wayland)), judge_(config.stored, config.check, config.loginUser) {}

// What it takes to open this lock: a lock that asks less is no lock to leave the screen to.
std::uint32_t Guard::Asks() const {
    return !config_.protectedLock ? 0 : config_.loginUser ? 2 : 1;
}

int Guard::Prepare() {
    // A crash is expected here and memory may hold a typed password: no core, no tracing.
    prctl(PR_SET_DUMPABLE, 0);
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD}) {
        sigaddset(&set, s);
    }
    // A lock stopped from its terminal would hold the screen and let nobody unlock it.
    for (int s : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        std::signal(s, SIG_IGN);
    }
    // A connection another client killed shows as an error on it, and a full log as lines lost,
    // not as signals that end us.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signals_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals_ < 0) {
        std::fputs("dintels: cannot prepare the lock (its signals)\n", stderr);
        return 1;
    }
    screen_->Backdrop(config_.backdrop);
    return screen_->Open(Asks(), config_.othersHoldLockFile);
}

void Guard::StartSaver(std::uint32_t now) {
    if (!saver_.Start(config_.saver)) {
        SaverEnded("could not be started", false, now);
        return;
    }
    lastBeat_ = now; // the hello must come within the silence allowed
    saverLostDisplay_ = false;
}

// Only now does the saver hear anything: whether to ask a password (and whose login password),
// and where to draw.
void Guard::SaverSaidHello(int socket) {
    saver_.TakeOver(socket);
    restarts_.SaidHello();
    owing_ = false; // a new saver is in no try
    wire::Record settings;
    settings.kind = wire::RecordKind::Settings;
    settings.value = config_.protectedLock ? std::uint32_t(wire::Protected) : 0u;
    if (config_.wayland) {
        settings.value |= wire::Wayland;
    }
    if (config_.loginUser) {
        settings.value |= wire::Login;
        settings.length = std::uint32_t(strnlen(config_.loginUser, UserNameMax));
        std::memcpy(settings.text, config_.loginUser, settings.length);
    }
    saver_.Send(settings);
    screen_->TakeRemade();
    screen_->TellSaver(saver_);
    TellSaverTheTally(); // after the window: the saver passes over anything before that
    // A saver started again while the login check waits for an answer asks the question.
    if (asking_ && judge_.Asking()) {
        saver_.Send(asked_);
    }
}

// How many tries failed since the lock began, for the next prompt to say.
void Guard::TellSaverTheTally() {
    if (judge_.Failures() == 0) {
        return;
    }
    wire::Record tally;
    tally.kind = wire::RecordKind::Tally;
    tally.code = std::uint32_t(judge_.Failures());
    tally.value = std::uint32_t(judge_.LastFailure());
    saver_.Send(tally);
}

void Guard::SaverEnded(const char* how, bool began, std::uint32_t now) {
    screen_->SaverGone();
    // Another client may kill the saver's connection as often as it likes: that is no crash.
    if (std::exchange(saverLostDisplay_, false)) {
        restarts_.Spared(now);
        std::fputs("dintels: the saver lost its X connection; starting it again\n", stderr);
        return;
    }
    // One that never got as far as its hello and our letting go of it met the machine's limits
    // or a fault in the start, not one of its own: it is tried again, more slowly, for as long
    // as the lock lasts.
    if (!began) {
        restarts_.FailedToStart(now);
        std::fprintf(stderr, "dintels: the saver %s before it began; trying again\n", how);
        return;
    }
    restarts_.Crashed(now);
    if (restarts_.Stopped()) {
        screen_->Backdrop(0); // no saver is coming to draw: black
        std::fprintf(stderr,
                     "dintels: the saver %s, %d times within a minute; the screen stays locked"
                     " (to end the lock, kill process %d from another console)\n",
                     how, Restarts::CrashLimit, int(getpid()));
        return;
    }
    std::fprintf(stderr, "dintels: the saver %s without unlocking; starting it again\n", how);
}

void Guard::SaverEnded(int status, bool began, std::uint32_t now) {
    char how[48];
    DescribeEnd(status, how, sizeof how);
    SaverEnded(how, began, now);
}

void Guard::Tend(std::uint32_t now) {
    if (!screen_->Broken()) {
        screen_->Tend(now);
        if (screen_->Held()) {
            SayLocked();
        }
    }
    TendSaver(now);
    if (saver_.Ready() && screen_->TakeRemade()) {
        screen_->TellSaver(saver_);
    }
}

// Locked: the system may go to sleep now, and whoever waits for the lock to hold may go on.
void Guard::SayLocked() {
    if (sleepLock_ >= 0) {
        close(sleepLock_);
        sleepLock_ = -1;
    }
    if (ready_ >= 0) {
        static const char locked = 1;
        [[maybe_unused]] ssize_t n = write(ready_, &locked, 1);
        close(ready_);
        ready_ = -1;
    }
}

void Guard::TendSaver(std::uint32_t now) {
    if (owing_ && saver_.Ready() && saver_.Send(owed_)) {
        owing_ = false;
    }
    if (saver_.Running() && Due(now, lastBeat_, SilenceMs)) {
        bool began = saver_.Began();
        saver_.Kill();
        SaverEnded("stopped answering", began, now);
    }
    // A saver starts only where it can be told where to draw.
    if (!screen_->Broken() && !saver_.Running() && restarts_.Due(now)) {
        StartSaver(now);
    }
}

int Guard::HandleSignal(std::uint32_t now) {
    signalfd_siginfo info;
    while (read(signals_, &info, sizeof info) == ssize_t(sizeof info)) {
        int s = int(info.ssi_signo);
        // A terminal that goes away, or a Ctrl+C or Ctrl+\ in it, is not someone asking to
        // unlock: only a signal a process sent counts.
        bool ending = s == SIGTERM || s == SIGINT || s == SIGHUP || s == SIGQUIT;
        if (ending && info.ssi_code != SI_KERNEL) {
            DieBy(s);
        }
        // A saver that unlocked and ended at once left its word in the socket: read it first.
        if (s == SIGCHLD && saver_.Running()) {
            if (int status = HandleSaver(now, saver_.Ended()); status >= 0) {
                return status;
            }
        }
        int status = 0;
        if (bool began = saver_.Began(); s == SIGCHLD && saver_.Reap(status)) {
            SaverEnded(status, began, now);
        }
    }
    return -1;
}

// A saver that is still running could send records as fast as we read them: a batch at a time,
// so that the screen is tended in between. One that has ended left a finite word: all of it.
int Guard::HandleSaver(std::uint32_t now, bool ended) {
    if (!saver_.Ready()) {
        int handed = -1;
        switch (wire::ReceiveHello(saver_.Socket(), saver_.Pid(), handed)) {
        case wire::Hello::Nothing:
            return -1;
        case wire::Hello::Closed:
            SaverEnded(saver_.Kill(), false, now);
            return -1;
        case wire::Hello::Taken:
            lastBeat_ = now;
            SaverSaidHello(handed);
            break;
        }
    }
    wire::Record r;
    for (int taken = 0; ended || taken < RecordsPerWake; ++taken) {
        switch (wire::ReceiveRecord(saver_.Socket(), r)) {
        case wire::Received::Nothing:
            return -1;
        case wire::Received::Closed: {
            bool began = saver_.Began();
            SaverEnded(saver_.Kill(), began, now);
            return -1;
        }
        case wire::Received::Record:
            break;
        }
        if (int status = OnSaverRecord(r, now); status >= 0) {
            return status;
        }
    }
    return -1;
}

int Guard::OnSaverRecord(wire::Record& r, std::uint32_t now) {
    switch (r.kind) {
    case wire::RecordKind::Unlock:
        // The saver's word ends only a lock that asks no password.
        return config_.protectedLock ? -1 : Finish(0);
    case wire::RecordKind::Try:
        lastBeat_ = now;
        return Judge(r, now);
    case wire::RecordKind::Reply:
        lastBeat_ = now;
        judge_.Reply(r.text, r.length, r.value != 0, now);
        wire::Wipe(r);
        asking_ = false;
        return -1;
    case wire::RecordKind::Heartbeat:
        lastBeat_ = now;
        return -1;
    case wire::RecordKind::Window:
    case wire::RecordKind::Damage:
        lastBeat_ = now;
        screen_->OnSaverRecord(r);
        return -1;
    case wire::RecordKind::Lost:
        saverLostDisplay_ = true;
        return -1;
    default:
        return -1;
    }
}

// The verdict goes back to the saver, which shows it; only the right password ends the lock.
// A login password's verdict comes later, from its check.
int Guard::Judge(wire::Record& attempt, std::uint32_t now) {
    std::uint32_t waitMs = 0;
    std::optional<wire::Verdict> verdict =
        config_.protectedLock ? judge_.Try(attempt.text, attempt.length, now, waitMs)
                              : wire::Verdict::Right;
    wire::Wipe(attempt);
    return verdict ? Answer(*verdict, waitMs) : -1;
}

// What the login check says goes to the saver as it comes, its questions and messages first.
int Guard::Collect(std::uint32_t now) {
    wire::Record said;
    for (int taken = 0; taken <= SaysMax && judge_.Collect(now, said); ++taken) {
        if (said.kind == wire::RecordKind::Verdict) {
            asking_ = false;
            return Answer(wire::Verdict(said.value), said.waitMs);
        }
        if (said.kind == wire::RecordKind::Question) {
            asked_ = said;
            asking_ = true;
        }
        saver_.Send(said);
    }
    return -1;
}

int Guard::Answer(wire::Verdict verdict, std::uint32_t waitMs) {
    if (verdict == wire::Verdict::Right) {
        if (config_.protectedLock) {
            int n = judge_.Failures();
            std::fprintf(stderr, "dintels: unlocked; %d %s failed while it was locked\n", n,
                         n == 1 ? "try" : "tries");
        }
        return Finish(0);
    }
    if (verdict == wire::Verdict::Wrong) {
        TellSaverTheTally();
    }
    wire::Record answer;
    answer.kind = wire::RecordKind::Verdict;
    answer.value = std::uint32_t(verdict);
    answer.waitMs = waitMs;
    // A saver whose queue is full takes it a moment later: its prompt waits for this word.
    owing_ = !saver_.Send(answer);
    owed_ = answer;
    return -1;
}

int Guard::HandleDisplay() {
    wire::Record input;
    int taken = 0;
    displayBehind_ = false;
    bool held = false;
    while (screen_->Next(input, held)) {
        bool press = input.pressed && (input.kind == wire::RecordKind::Key ||
                                       input.kind == wire::RecordKind::Button);
        // After a wrong try, what is typed until the next one may be judged is thrown away, and
        // so is what is typed while PAM works; the saver hears only that a key was refused.
        std::uint32_t now = Now();
        bool dropped = judge_.Drops(input, now);
        if (held && screen_->SaverShown() && saver_.Running()) {
            if (dropped && input.kind == wire::RecordKind::Key) {
                wire::Record refused;
                refused.kind = wire::RecordKind::Refused;
                refused.waitMs = judge_.WaitLeft(now);
                saver_.Send(refused);
            } else if (!dropped) {
                screen_->SendInput(saver_, input);
            }
        }
        // With no saver to ask for a password, and none asked for, a press may end it.
        if (held && restarts_.Stopped() && !config_.protectedLock && press) {
            std::fputs("dintels: ended by a press: no saver could run, and no password was asked\n",
                       stderr);
            return Finish(1);
        }
        // A flood of events must not keep the saver's records and the signals waiting.
        if (++taken == EventsPerTurn) {
            displayBehind_ = true;
            break;
        }
    }
    screen_->Settle();
    return -1;
}

int Guard::Finish(int status) {
    saver_.Kill();
    screen_->Release();
    return status;
}

void Guard::DieBy(int signal) {
    saver_.Kill();
    screen_->Abandon();
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// Everything that happens comes as an event or a record; the clock matters only for the
// checks made regardless, so a lock that holds wakes once a second for them and no more.
int Guard::PollTimeout() const {
    if (displayBehind_) {
        return 0; // events already read wait in the connection, where poll cannot see them
    }
    if (int soon = screen_->WakeWithinMs(); soon >= 0) {
        return soon;
    }
    bool settled =
        screen_->Held() && (saver_.Ready() || restarts_.Stopped()) && judge_.Descriptor() < 0;
    return int(settled ? IdleMs : BusyMs);
}

int Guard::Run() {
    if (int status = Prepare(); status >= 0) {
        screen_.reset(); // a lock that never began keeps nothing of its connection
        return status;
    }
    for (;;) {
        std::uint32_t now = Now();
        // Another client that holds the server holds up the saver and us alike: silence that
        // we could not hear is no hang.
        if (Due(now, turnAt_, StallMs)) {
            lastBeat_ = now;
        }
        turnAt_ = now;
        if (screen_->Broken() && !screen_->Reconnect(now)) {
            saver_.Kill();
            std::fprintf(stderr, "dintels: lost the %s\n", screen_->Name());
            return 1;
        }
        if (int status = screen_->Ended(); status >= 0) {
            saver_.Kill();
            return status;
        }
        Tend(now);
        // Round trips above may have read events the socket no longer shows.
        if (int status = HandleDisplay(); status >= 0) {
            return status;
        }
        pollfd fds[4] = {{screen_->Descriptor(), POLLIN, 0},
                         {signals_, POLLIN, 0},
                         {saver_.Running() ? saver_.Socket() : -1, POLLIN, 0},
                         {judge_.Descriptor(), POLLIN, 0}};
        poll(fds, 4, PollTimeout());
        now = Now();
        // A login check answers on its pipe, or has overrun its time by now.
        if (int status = Collect(now); status >= 0) {
            return status;
        }
        if (saver_.Running() && fds[2].revents) {
            if (int status = HandleSaver(now, false); status >= 0) {
                return status;
            }
        }
        if (fds[1].revents) {
            if (int status = HandleSignal(now); status >= 0) {
                return status;
            }
        }
        if (int status = HandleDisplay(); status >= 0) {
            return status;
        }
    }
}

int Run(const Config& config) {
    Guard guard(config);
    return guard.Run();
}

} // namespace guard
