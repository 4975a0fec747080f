// Crashes count only within the last minute, on a clock that wraps; failures to start never
// stop the restarts, since a lock that can never open again is worse than a slow one.
#include "guard/restarts.h"

#include "guard/clock.h"

namespace guard {

namespace {

constexpr std::uint32_t AfterCrashMs = 200;
constexpr std::uint32_t CrashSpanMs = 60000;
constexpr std::uint32_t StartDelaysMs[] = {200, 1000, 5000};

} // namespace

void Restarts::Crashed(std::uint32_t now) {
    endedAt_ = now;
    delayMs_ = AfterCrashMs;
    int recent = 0;
    for (int i = 0; i < crashCount_; ++i) {
        if (!guard::Due(now, crashes_[i], CrashSpanMs)) {
            crashes_[recent++] = crashes_[i];
        }
    }
    crashes_[recent < CrashLimit ? recent : CrashLimit - 1] = now;
    crashCount_ = recent < CrashLimit ? recent + 1 : CrashLimit;
}

void Restarts::FailedToStart(std::uint32_t now) {
    constexpr int Steps = sizeof StartDelaysMs / sizeof StartDelaysMs[0];
    endedAt_ = now;
    delayMs_ = StartDelaysMs[failuresInRow_ < Steps ? failuresInRow_ : Steps - 1];
    ++failuresInRow_;
}

void Restarts::Spared(std::uint32_t now) {
    endedAt_ = now;
    delayMs_ = AfterCrashMs;
}

bool Restarts::Due(std::uint32_t now) const {
    return !Stopped() && guard::Due(now, endedAt_, delayMs_);
}

} // namespace guard
