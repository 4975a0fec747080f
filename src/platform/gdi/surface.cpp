// Surfaces: the pixels behind each top-level window.
#include "platform/gdi/surface.h"

#include <algorithm>

namespace win16 {

bool Surface::Resize(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    std::size_t n = std::size_t(width) * std::size_t(height);
    pixels = LargeBlock(n * sizeof(std::uint32_t));
    if (!pixels) {
        width = height = 0;
        return false;
    }
    return true;
}

void Surface::Fill(int x0, int y0, int x1, int y1, std::uint32_t rgb) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y) {
        std::fill(Row(y) + x0, Row(y) + std::max(x0, x1), rgb);
    }
}

} // namespace win16
