// Only the guard knows the stored password; every wrong try is one line on standard error,
// with the time and the count but never the text.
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

Judge::Judge(const char* stored, const char* check) {
    std::strncpy(stored_, stored ? stored : "", StoredMax);
    std::strncpy(check_, check ? check : "", sizeof check_ - 1);
}

Judge::~Judge() {
    explicit_bzero(stored_, sizeof stored_);
    explicit_bzero(check_, sizeof check_);
}

bool Judge::Waiting(std::uint32_t now) const {
    return waitMs_ && !Due(now, failedAt_, waitMs_);
}

wire::Verdict Judge::Try(const char* typed, std::size_t length, std::uint32_t now,
                         std::uint32_t& waitMs) {
    if (Waiting(now)) {
        waitMs = waitMs_ - (now - failedAt_);
        return wire::Verdict::Later;
    }
    if (StoredPasswordMatches(typed, length, stored_, check_)) {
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
