// A surface's pixels in memory the compositor reads: one wl_buffer of XRGB8888, the same
// 0x00RRGGBB pixels the platform composes.
#pragma once

#include "host/wayland/damage.h"

#include <cstdint>
#include <memory>

struct wl_buffer;
struct wl_shm;

namespace host::wayland {

class ShmBuffer {
  public:
    static std::unique_ptr<ShmBuffer> Make(wl_shm* shm, int width, int height);
    // Null when no shared memory can be had.

    ~ShmBuffer();

    wl_buffer* Buffer() const { return buffer_; }
    std::uint32_t* Pixels() const { return pixels_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    bool busy = false; // the compositor holds it: attached and not yet released
    Damage stale;      // what changed since its pixels were last brought up to date

  private:
    ShmBuffer() = default;

    wl_buffer* buffer_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
    std::size_t bytes_ = 0;
    int width_ = 0, height_ = 0;
};

} // namespace host::wayland
