// How a window's visual wants its pixels, and the conversion of ours (0x00RRGGBB) to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <xcb/xcb.h>

namespace host::x11 {

class PixelFormat {
  public:
    static std::optional<PixelFormat> Of(const xcb_setup_t* setup, xcb_screen_t* screen,
                                         xcb_visualid_t visual, std::uint8_t depth);
    // A true-colour visual of 16 or 32 bits a pixel (depths 15, 16, 24 and 30); none else.

    std::uint8_t Depth() const { return depth_; }
    int Bytes() const { return bytes_; }
    // Bytes a pixel takes in an image.

    bool Plain() const { return plain_; }
    // 24 bits in 32 with the server's byte order ours: our pixels go as they are.

    void Convert(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out) const;
    // Writes `count` pixels in this format.

    std::uint32_t Value(std::uint32_t rgb) const {
        return levels_[0][(rgb >> 16) & 0xFF] | levels_[1][(rgb >> 8) & 0xFF] |
               levels_[2][rgb & 0xFF];
    }
    // Our pixel as the server's number for it, as a graphics context's foreground takes it.

    bool operator==(const PixelFormat& other) const;

  private:
    std::uint8_t depth_ = 24;
    int bytes_ = 4;
    bool plain_ = true;
    bool swap_ = false;
    std::uint32_t masks_[3] = {};
    std::uint32_t levels_[3][256] = {}; // each channel's 8 bits, scaled and shifted into place
};

} // namespace host::x11
