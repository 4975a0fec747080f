// The screen as PNG and the height field as 16-bit PGM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace cli {

using RowSource = std::function<void(int y, std::uint32_t* row)>;
// Fills one row of 0x00RRGGBB pixels.

bool WritePng(std::FILE* out, int width, int height, const RowSource& rows, std::string& error);
// Greyscale when every pixel is grey, else RGB; 8 bits a sample.

bool WritePgm16(std::FILE* out, int width, int height, const std::uint16_t* cells, int stride,
                std::string& error);
// Binary PGM, maxval 65535, big-endian samples, row 0 first.

} // namespace cli
