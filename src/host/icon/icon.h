// The program's icon, a cratered grey disc, drawn at any size by our own code.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

std::vector<std::uint32_t> IconPixels(int size);
// size * size pixels, row by row from the top, as non-premultiplied 0xAARRGGBB; the disc's
// edge is smoothed. Empty for a size below 1. data/icons/dintels.svg is the same drawing.

} // namespace host
