// When a saver that ended is started again, and when the guard stops starting them.
#pragma once

#include <cstdint>

namespace guard {

class Restarts {
  public:
    void Crashed(std::uint32_t now);
    // A saver ended without unlocking after its hello: a crash, counted.

    void FailedToStart(std::uint32_t now);
    // A saver could not be made, or ended before its hello (no memory, no process slot, a
    // tracer): no crash, but the next try waits longer, up to every 5 s, for as long as it takes.

    void Spared(std::uint32_t now);
    // A saver ended in a way that is nobody's fault (its X connection was killed).

    void SaidHello() { failuresInRow_ = 0; }

    bool Due(std::uint32_t now) const;
    // Whether the next saver may start now.

    bool Stopped() const { return crashCount_ >= CrashLimit; }
    // Five crashes within a minute: no saver is started any more.

    static constexpr int CrashLimit = 5;

  private:
    std::uint32_t endedAt_ = 0;
    std::uint32_t delayMs_ = 0; // the first saver starts at once
    std::uint32_t crashes_[CrashLimit] = {};
    int crashCount_ = 0;
    int failuresInRow_ = 0;
};

} // namespace guard
