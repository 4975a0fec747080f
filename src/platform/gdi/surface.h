// A 32-bit image that a top-level window draws into.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <vector>

namespace win16 {

struct Surface {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, rows `width` pixels apart

    void Resize(int w, int h);
    void Fill(int x0, int y0, int x1, int y1, std::uint32_t rgb);
    std::uint32_t* Row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width); }
    const std::uint32_t* Row(int y) const {
        return pixels.data() + std::size_t(y) * std::size_t(width);
    }
};

constexpr std::uint32_t PixelFromColor(COLORREF c) {
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

} // namespace win16
