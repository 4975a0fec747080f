// Joining rectangles only ever grows what is damaged, never loses a change.
#include "host/wayland/damage.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace host::wayland {
namespace {

bool Touch(const win16::HostRect& a, const win16::HostRect& b) {
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

win16::HostRect Box(const win16::HostRect& a, const win16::HostRect& b) {
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

std::int64_t Area(const win16::HostRect& r) {
    return std::int64_t(r.w) * r.h;
}

} // namespace

void Damage::Add(const win16::HostRect& rect, int width, int height) {
    const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.w, width), y1 = std::min(rect.y + rect.h, height);
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    win16::HostRect r{x0, y0, x1 - x0, y1 - y0};
    // Full: the new one joins the rectangle whose box with it wastes least, so that each add
    // costs one pass.
    if (rects_.size() >= Most &&
        std::none_of(rects_.begin(), rects_.end(), [&](const auto& q) { return Touch(q, r); })) {
        std::size_t best = 0;
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i < rects_.size(); ++i) {
            const std::int64_t waste = Area(Box(rects_[i], r)) - Area(rects_[i]) - Area(r);
            if (waste < least) {
                least = waste;
                best = i;
            }
        }
        r = Box(rects_[best], r);
        rects_.erase(rects_.begin() + std::ptrdiff_t(best));
    }
    Absorb(r);
}

// A rectangle that touches others takes them in, again and again, as its box grows.
void Damage::Absorb(win16::HostRect r) {
    for (bool joined = true; joined;) {
        joined = false;
        for (auto it = rects_.begin(); it != rects_.end(); ++it) {
            if (Touch(*it, r)) {
                r = Box(*it, r);
                rects_.erase(it);
                joined = true;
                break;
            }
        }
    }
    rects_.push_back(r);
}

} // namespace host::wayland
