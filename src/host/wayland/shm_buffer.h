// A surface's pixels in memory the compositor reads: one wl_buffer of XRGB8888, the same
// 0x00RRGGBB pixels the platform composes.
#pragma once

#include "platform/host.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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

    static constexpr std::size_t MostStale = 4096;
    // Past this many rectangles (a buffer not drawn for a long while) all of it is copied.

    bool busy = false; // the compositor holds it: attached and not yet released

    void Stale(std::span<const win16::HostRect> rects);
    // These rectangles changed since its pixels were last brought up to date; so many of them
    // that copying each would cost more than copying all make all of it stale.
    void StaleAll();
    void Fresh();
    // Its pixels are up to date.

    bool AllStale() const { return allStale_; }
    const std::vector<win16::HostRect>& StaleRects() const { return stale_; }

  private:
    ShmBuffer() = default;

    wl_buffer* buffer_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
    std::size_t bytes_ = 0;
    int width_ = 0, height_ = 0;
    bool allStale_ = true;
    std::vector<win16::HostRect> stale_;
};

} // namespace host::wayland
