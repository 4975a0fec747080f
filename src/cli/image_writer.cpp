// PNG through libpng, rows produced on demand so that no second copy of the screen is made.
#include "cli/image_writer.h"

#include <csetjmp>
#include <png.h>
#include <vector>

namespace cli {
namespace {

// Writes images a row at a time through one reused row buffer. WritePng asks the row source for
// the picture twice, first in AllGrey, which stops at the first coloured pixel, and then to
// encode, so the source must give the same pixels both times and in any case from row 0 again.
// WritePgm16 reads its cells directly and needs one pass. Both leave the stream open for the
// caller.
bool AllGrey(int width, int height, const RowSource& rows, std::vector<std::uint32_t>& row) {
    for (int y = 0; y < height; ++y) {
        rows(y, row.data());
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = row[x];
            if (((p >> 16) & 0xFF) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool WritePng(std::FILE* out, int width, int height, const RowSource& rows, std::string& error) {
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    volatile bool grey = AllGrey(width, height, rows, row);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null `png` also ends here, since `info` is then null too; libpng's destroy call accepts
    // either case.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory while writing PNG";
        return false;
    }
    // Built before setjmp, so that a jump back finds it whole and the return frees it.
    std::vector<png_byte> bytes(std::size_t(width) * (grey ? 1 : 3));
    // A libpng error in a later call jumps back here with a nonzero value, so the calls that can
    // fail have to come after this line.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write PNG";
        return false;
    }
    png_init_io(png, out);
    // Speed over size: one filter for every row and the fastest deflate level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        rows(y, row.data());
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = row[x];
            if (grey) {
                bytes[x] = png_byte(p & 0xFF);
            } else {
                // 0x123456 becomes the bytes 12, 34, 56; the casts drop the higher bits.
                bytes[3 * x] = png_byte(p >> 16);
                bytes[3 * x + 1] = png_byte(p >> 8);
                bytes[3 * x + 2] = png_byte(p);
            }
        }
        png_write_row(png, bytes.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// `stride` counts cells, not bytes, and may exceed `width`: the cells beyond are skipped.
bool WritePgm16(std::FILE* out, int width, int height, const std::uint16_t* cells, int stride,
                std::string& error) {
    std::fprintf(out, "P5\n%d %d\n65535\n", width, height);
    std::vector<unsigned char> line(std::size_t(width) * 2);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* src = cells + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            // High byte first, whatever the machine's order: 1000 is written as 03 E8.
            line[2 * x] = static_cast<unsigned char>(src[x] >> 8);
            line[2 * x + 1] = static_cast<unsigned char>(src[x]);
        }
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
            error = "cannot write the height field";
            return false;
        }
    }
    return true;
}

} // namespace cli
