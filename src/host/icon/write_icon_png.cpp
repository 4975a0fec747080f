// Build tool: writes the icon as an RGBA PNG for the icon theme, write_icon_png OUT.png SIZE.
#include "host/icon/icon.h"

#include <cstdio>
#include <cstdlib>
#include <png.h>
#include <string>
#include <vector>

namespace {

// Rows of R, G, B, A bytes from the icon's 0xAARRGGBB pixels.
std::vector<png_byte> RgbaBytes(const std::vector<std::uint32_t>& pixels) {
    std::vector<png_byte> bytes;
    bytes.reserve(pixels.size() * 4);
    for (std::uint32_t p : pixels) {
        bytes.push_back(png_byte(p >> 16));
        bytes.push_back(png_byte(p >> 8));
        bytes.push_back(png_byte(p));
        bytes.push_back(png_byte(p >> 24));
    }
    return bytes;
}

bool WritePng(const std::string& path, int size) {
    std::vector<png_byte> bytes = RgbaBytes(host::IconPixels(size));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), size * 4, nullptr) != 0;
}

} // namespace

int main(int argc, char** argv) {
    int size = argc == 3 ? std::atoi(argv[2]) : 0;
    if (size < 1 || size > 1024) {
        std::fputs("usage: write_icon_png OUT.png SIZE (1 to 1024)\n", stderr);
        return 2;
    }
    // Written beside the target and renamed, so that a failed run leaves no half file.
    std::string temp = std::string(argv[1]) + ".part";
    if (!WritePng(temp, size) || std::rename(temp.c_str(), argv[1]) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "write_icon_png: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
