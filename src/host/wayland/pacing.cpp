// A clock that wraps is compared by differences alone.
#include "host/wayland/pacing.h"

namespace host::wayland {

void Pacing::Drawn(std::uint32_t now) {
    changed_ = false;
    waiting_ = true;
    drawnAt_ = now;
}

bool Pacing::Shown(std::uint32_t now) const {
    return configured_ && (!waiting_ || now - drawnAt_ <= SilentMs);
}

} // namespace host::wayland
