// The rectangles of a surface that changed: kept few, so that a frame damages only what it
// must in a handful of requests, however many small changes the frame had.
#pragma once

#include "platform/host.h"

#include <cstddef>
#include <vector>

namespace host::wayland {

class Damage {
  public:
    static constexpr std::size_t Most = 16;

    void Add(const win16::HostRect& rect, int width, int height);
    // Adds the rectangle, clipped to a surface of width x height; rectangles that overlap or
    // touch become their box, and past Most it joins the one whose box with it wastes least.

    void AddAll(int width, int height) { Add({0, 0, width, height}, width, height); }
    void Clear() { rects_.clear(); }
    bool Empty() const { return rects_.empty(); }
    const std::vector<win16::HostRect>& Rects() const { return rects_; }

  private:
    void Absorb(win16::HostRect r);

    std::vector<win16::HostRect> rects_;
};

} // namespace host::wayland
