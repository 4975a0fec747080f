// Each channel goes through a table of 256 entries: 5, 6, 8 or 10 bits, wherever the mask is.
#include "host/x11/pixel_format.h"

#include <bit>
#include <cstring>

namespace host::x11 {
namespace {

xcb_visualtype_t* VisualOf(xcb_screen_t* screen, xcb_visualid_t id) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == id) {
                return v.data;
            }
        }
    }
    return nullptr;
}

// Depth is not storage size: pixels 24 bits deep usually take 32 bits in an image. A depth the
// server doesn't list gives 0, which Of refuses as neither 16 nor 32.
int BitsPerPixel(const xcb_setup_t* setup, std::uint8_t depth) {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            return f.data->bits_per_pixel;
        }
    }
    return 0;
}

} // namespace

std::optional<PixelFormat> PixelFormat::Of(const xcb_setup_t* setup, xcb_screen_t* screen,
                                           xcb_visualid_t visual, std::uint8_t depth) {
    xcb_visualtype_t* v = VisualOf(screen, visual);
    int bits = BitsPerPixel(setup, depth);
    // A zero mask has to be refused here: countr_zero would give 32 for it below, and shifting a
    // 32-bit value by 32 is undefined.
    if (!v || v->_class != XCB_VISUAL_CLASS_TRUE_COLOR || (bits != 16 && bits != 32) ||
        !v->red_mask || !v->green_mask || !v->blue_mask) {
        return std::nullopt;
    }
    PixelFormat f;
    f.depth_ = depth;
    f.bytes_ = bits / 8;
    std::uint16_t one = 1;
    // The lowest-addressed byte of the number 1 is 1 only on a little-endian machine; bytes are
    // swapped when the server's image order differs from that.
    bool little = *reinterpret_cast<std::uint8_t*>(&one) == 1;
    f.swap_ = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != little;
    f.masks_[0] = v->red_mask;
    f.masks_[1] = v->green_mask;
    f.masks_[2] = v->blue_mask;
    f.plain_ = f.bytes_ == 4 && !f.swap_ && v->red_mask == 0xFF0000 && v->green_mask == 0x00FF00 &&
               v->blue_mask == 0x0000FF;
    for (int c = 0; c < 3; ++c) {
        int shift = std::countr_zero(f.masks_[c]);
        std::uint32_t top = f.masks_[c] >> shift;
        for (std::uint32_t level = 0; level < 256; ++level) {
            // Adding 127 rounds to the nearest step. For mask 0xF800, shift is 11 and top 31:
            // level 128 gives 4095 / 255 = 16, stored as 0x8000; 0 stays 0 and 255 reaches 31, the
            // full mask.
            f.levels_[c][level] = ((level * top + 127) / 255) << shift;
        }
    }
    return f;
}

void PixelFormat::Convert(const std::uint32_t* pixels, std::size_t count, std::uint8_t* out) const {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v = Value(pixels[i]);
        if (bytes_ == 2) {
            // Pixels are written back to back with no row padding, so a caller with padded rows
            // converts one row at a time. memcpy lets `out` have any alignment.
            auto w = std::uint16_t(v);
            w = swap_ ? std::uint16_t((w >> 8) | (w << 8)) : w;
            std::memcpy(out + i * 2, &w, 2);
        } else {
            v = swap_ ? __builtin_bswap32(v) : v;
            std::memcpy(out + i * 4, &v, 4);
        }
    }
}

// The level tables and the plain flag are left out because, in a format built by Of, they follow
// from the fields compared.
bool PixelFormat::operator==(const PixelFormat& other) const {
    return depth_ == other.depth_ && bytes_ == other.bytes_ && swap_ == other.swap_ &&
           std::memcmp(masks_, other.masks_, sizeof masks_) == 0;
}

} // namespace host::x11
