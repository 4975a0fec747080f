// The times of a held key's repeats, apart from any connection.
#include "host/wayland/key_repeat.h"

#include <algorithm>

namespace host::wayland {

void KeyRepeat::SetRate(std::int32_t perSecond, std::int32_t delayMs) {
    repeats_ = perSecond > 0;
    // A rate of 25 gives 1000 / 25 = 40 ms; one above 1000 would divide to 0, so at least 1 ms is
    // kept.
    intervalMs_ = repeats_ ? std::max<std::uint32_t>(1, 1000u / std::uint32_t(perSecond)) : 0;
    delayMs_ = std::uint32_t(std::max(delayMs, 0));
    if (!repeats_) {
        Stop();
    }
}

void KeyRepeat::Press(std::uint32_t key, std::uint32_t now) {
    held_ = repeats_;
    key_ = key;
    next_ = now + delayMs_;
}

void KeyRepeat::Release(std::uint32_t key) {
    if (held_ && key == key_) {
        held_ = false;
    }
}

void KeyRepeat::Stop() {
    held_ = false;
}

bool KeyRepeat::Due(std::uint32_t now, std::uint32_t& key) {
    // The difference is read as signed, so it stays right when the clock wraps: now 5 and next_
    // 0xFFFFFFFB give 10, which is due.
    if (!held_ || std::int32_t(now - next_) < 0) {
        return false;
    }
    key = key_;
    next_ += intervalMs_;
    // With an interval of 40, next_ at 100 and now at 300, next_ becomes 140, is still past, and
    // is set to 340.
    if (std::int32_t(now - next_) >= 0) {
        next_ = now + intervalMs_;
    }
    return true;
}

std::uint32_t KeyRepeat::Until(std::uint32_t now) const {
    if (!held_) {
        return 0xFFFFFFFF;
    }
    return std::int32_t(next_ - now) > 0 ? next_ - now : 0;
}

} // namespace host::wayland
