// A 32-bit image that a top-level window draws into.
#pragma once

#include "platform/kernel/large_memory.h"
#include "platform/types.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace win16 {

struct Surface {
    int width = 0;
    int height = 0;
    // 0x00RRGGBB, rows `width` pixels apart; zeroed pages come from the system untouched.
    LargeBlock pixels;

    bool Resize(int w, int h);
    // Black pixels of the new size; false when the memory cannot be had.
    void Fill(int x0, int y0, int x1, int y1, std::uint32_t rgb);
    std::uint32_t* Row(int y) {
        return static_cast<std::uint32_t*>(pixels.get()) + std::size_t(y) * std::size_t(width);
    }
    const std::uint32_t* Row(int y) const {
        return static_cast<std::uint32_t*>(pixels.get()) + std::size_t(y) * std::size_t(width);
    }
};

constexpr std::uint32_t PixelFromColor(COLORREF c) {
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

} // namespace win16
