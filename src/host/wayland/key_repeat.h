// Wayland leaves a held key's repeating to its clients: the key types again after a delay, at a
// rate, as the compositor asks.
#pragma once

#include <cstdint>

namespace host::wayland {

class KeyRepeat {
  public:
    void SetRate(std::int32_t perSecond, std::int32_t delayMs);
    // As wl_keyboard's repeat_info gives them; a rate of 0 or less repeats nothing.

    void Press(std::uint32_t key, std::uint32_t now);
    // A key that repeats went down: it types again once the delay is over; the key held
    // before stops.

    void Release(std::uint32_t key);
    void Stop();

    bool Due(std::uint32_t now, std::uint32_t& key);
    // The held key, when it is to type again. The next time is one interval on, or one
    // interval from now after a late call: a slow program gets no burst of keys.

    std::uint32_t Until(std::uint32_t now) const;
    // Milliseconds to the next time; 0xFFFFFFFF while no key repeats.

  private:
    std::uint32_t intervalMs_ = 40, delayMs_ = 600; // wlroots' own: 25 a second after 0.6 s
    bool repeats_ = true;
    bool held_ = false;
    std::uint32_t key_ = 0, next_ = 0;
};

} // namespace host::wayland
