// Only the guard knows the stored password, and only it (through its checks) asks PAM about the
// login password; every wrong try is one line on standard error, with the time and the count
// but never the text.
#include "guard/judge.h"

#include "guard/clock.h"
#include "password/scramble.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string.h>

namespace guard {

namespace {

constexpr std::uint32_t FirstWaitMs = 2000;
constexpr std::uint32_t LongestWaitMs = 60000;
constexpr int TriesBeforeDoubling = 4;
constexpr std::size_t StoredMax = 20;
constexpr std::uint32_t NoCheckMs = 1000;

} // namespace

std::uint32_t BackOffMs(int failures) {
    std::uint32_t wait = FirstWaitMs;
    for (int n = TriesBeforeDoubling; n < failures && wait < LongestWaitMs; ++n) {
        wait *= 2;
    }
    return wait < LongestWaitMs ? wait : LongestWaitMs;
}

bool StoredPasswordMatches(const char* typed, std::size_t length, const char* stored,
                           const char* check) {
    if (length > StoredMax) {
        return false; // the prompt takes no more, and no stored form is longer
    }
    char buffer[StoredMax + 1] = {};
    std::memcpy(buffer, typed, length);
    bool right = std::strlen(buffer) == length && password::PasswordMatches(buffer, stored, check);
    explicit_bzero(buffer, sizeof buffer);
    return right;
}

Judge::Judge(const char* stored, const char* check, const char* loginUser,
             Authenticate authenticate)
    : login_(authenticate) {
    std::strncpy(stored_, stored ? stored : "", StoredMax);
    std::strncpy(check_, check ? check : "", sizeof check_ - 1);
    std::strncpy(user_, loginUser ? loginUser : "", sizeof user_ - 1);
}

Judge::~Judge() {
    explicit_bzero(stored_, sizeof stored_);
    explicit_bzero(check_, sizeof check_);
}

std::uint32_t Judge::WaitLeft(std::uint32_t now) const {
    return waitMs_ && !Due(now, failedAt_, waitMs_) ? waitMs_ - (now - failedAt_) : 0;
}

bool Judge::Waiting(std::uint32_t now) const {
    return (login_.Running() && !login_.Awaiting()) || WaitLeft(now) > 0;
}

bool Judge::Drops(const wire::Record& input, std::uint32_t now) const {
    bool press = input.pressed &&
                 (input.kind == wire::RecordKind::Key || input.kind == wire::RecordKind::Button);
    return press && Waiting(now);
}

std::optional<wire::Verdict> Judge::Try(const char* typed, std::size_t length, std::uint32_t now,
                                        std::uint32_t& waitMs) {
    if (login_.Running() || WaitLeft(now) > 0) {
        waitMs = WaitLeft(now);
        return wire::Verdict::Later;
    }
    if (!user_[0]) {
        return Settle(StoredPasswordMatches(typed, length, stored_, check_), now, waitMs);
    }
    // A check that cannot even start (no process to be had) judged nothing: it is no wrong
    // try, and a moment later the next one may be judged.
    if (!login_.Start(user_, typed, length, now)) {
        waitMs = NoCheckMs;
        return wire::Verdict::Later;
    }
    return std::nullopt;
}

bool Judge::Collect(std::uint32_t now, wire::Record& out) {
    LoginCheck::Step step = login_.Next(now, out);
    if (step == LoginCheck::Step::Nothing || step == LoginCheck::Step::Said) {
        return step == LoginCheck::Step::Said;
    }
    wire::Wipe(out);
    out.kind = wire::RecordKind::Verdict;
    out.value = std::uint32_t(Settle(step == LoginCheck::Step::Right, now, out.waitMs));
    return true;
}

void Judge::Reply(const char* text, std::size_t length, bool giveUp, std::uint32_t now) {
    login_.Answer(text, length, giveUp, now);
}

wire::Verdict Judge::Settle(bool right, std::uint32_t now, std::uint32_t& waitMs) {
    if (right) {
        waitMs = 0;
        return wire::Verdict::Right;
    }
    Failed(now);
    waitMs = waitMs_;
    return wire::Verdict::Wrong;
}

void Judge::Failed(std::uint32_t now) {
    ++failures_;
    failedAt_ = now;
    failedWhen_ = std::int64_t(std::time(nullptr));
    waitMs_ = BackOffMs(failures_);
    std::time_t t = std::time(nullptr);
    char when[32] = {};
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    std::fprintf(stderr,
                 "dintels: %s: wrong password (%d failed while locked); the next try is judged "
                 "after %u s\n",
                 when, failures_, unsigned(waitMs_ / 1000));
}

} // namespace guard
