// Reading the program's PNG and PGM output back, and comparing it with golden files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct GreyImage {
    int width = 0, height = 0;
    int maxval = 255;
    std::vector<std::uint8_t> bytes; // samples as stored: 1 byte, or 2 big-endian bytes
};

GreyImage ReadPng(const std::string& path);
// An 8-bit PNG as grey samples; RGB pixels must be grey.

GreyImage ReadPgm(const std::string& path);
std::string PgmText(const GreyImage& image);
std::string ReadFile(const std::string& path);

bool MatchesGolden(const GreyImage& actual, const std::string& name, std::string& why);
// Compares with tests/golden/NAME byte for byte; on a mismatch writes the image to the build
// folder.

} // namespace testing_support
