// PNG through libpng; PGM by hand.
#include "support/images.h"

#include <cstdio>
#include <fstream>
#include <png.h>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Loads PNG and PGM files as grey samples and compares a new image with a stored one as PGM text.
// The image readers throw on input they cannot use, whereas ReadFile gives an empty string for a
// file it cannot open; MatchesGolden relies on that to report a missing golden file.
GreyImage ReadPng(const std::string& path) {
    GreyImage img;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        throw std::runtime_error("cannot read " + path);
    }
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        throw std::runtime_error("cannot decode " + path);
    }
    img.width = int(png.width);
    img.height = int(png.height);
    img.bytes.resize(std::size_t(img.width) * img.height);
    for (std::size_t i = 0; i < img.bytes.size(); ++i) {
        // Three equal samples such as 80, 80, 80 become one byte 80; 80, 80, 81 is refused.
        if (rgb[3 * i] != rgb[3 * i + 1] || rgb[3 * i] != rgb[3 * i + 2]) {
            throw std::runtime_error(path + " is not grey");
        }
        img.bytes[i] = rgb[3 * i];
    }
    return img;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

GreyImage ReadPgm(const std::string& path) {
    std::string data = ReadFile(path);
    GreyImage img;
    std::istringstream in(data);
    std::string magic;
    in >> magic >> img.width >> img.height >> img.maxval;
    if (magic != "P5" || !in) {
        throw std::runtime_error(path + " is not a binary PGM");
    }
    // Exactly one whitespace byte ends the header. Skipping more could swallow samples that look
    // like spaces.
    in.get();
    // Samples above 255 take two bytes, so a 4 by 2 image with maxval 65535 needs 16.
    std::size_t n = std::size_t(img.width) * img.height * (img.maxval > 255 ? 2 : 1);
    // The stream reads a copy of data, so its position is also the offset of the first sample.
    img.bytes.assign(data.begin() + std::streamoff(in.tellg()), data.end());
    if (img.bytes.size() != n) {
        throw std::runtime_error(path + " has the wrong length");
    }
    return img;
}

std::string PgmText(const GreyImage& image) {
    std::string header = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) +
                         "\n" + std::to_string(image.maxval) + "\n";
    return header + std::string(image.bytes.begin(), image.bytes.end());
}

bool MatchesGolden(const GreyImage& actual, const std::string& name, std::string& why) {
    std::string expected = ReadFile(std::string(DINTELS_GOLDEN_DIR) + "/" + name);
    std::string got = PgmText(actual);
    if (expected == got) {
        return true;
    }
    std::string out = std::string(DINTELS_BUILD_DIR) + "/" + name;
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is reported.
    std::ofstream(out, std::ios::binary) << got;
    why = expected.empty() ? "no golden file " + name : name + " differs";
    why += "; the image made now is in " + out;
    return false;
}

} // namespace testing_support
