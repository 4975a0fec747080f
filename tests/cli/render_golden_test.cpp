// Whole --render runs at small sizes, compared byte for byte with golden images.
#include "cli/options.h"
#include "cli/render.h"
#include "support/images.h"
#include "support/program.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using testing_support::GreyImage;

// Each row is one complete render: the test copies its size, seed and tick count into options,
// runs them, and compares the PNG and the PGM left in the build directory with two golden images
// that share the row's name. The rows include odd sizes, the largest 32-bit seed, a single pixel
// and a run of no ticks.
struct GoldenRun {
    const char* name;
    int width, height;
    std::uint32_t seed;
    std::uint64_t ticks;
};

TEST(RenderGolden, WholeRunsMatch) {
    const GoldenRun runs[] = {
        {"small_64x48_seed1_t30", 64, 48, 1, 30},
        {"odd_97x61_seedmax_t40", 97, 61, 4294967295u, 40},
        {"wide_200x120_t100", 200, 120, 123456789, 100},
        {"pixel_1x1_t3", 1, 1, 7, 3},
        {"none_16x8_t0", 16, 8, 3, 0},
    };
    std::string dir = std::string(DINTELS_BUILD_DIR) + "/render_golden";
    std::filesystem::create_directories(dir);
    testing_support::FreshConfigHome();
    for (const GoldenRun& r : runs) {
        testing_support::ResetProgram();
        cli::Options o;
        o.renderPath = dir + "/" + r.name + ".png";
        o.heightsPath = dir + "/" + r.name + ".pgm";
        o.width = r.width;
        o.height = r.height;
        o.seed = r.seed;
        o.ticks = r.ticks;
        // Stops the whole test, so later rows are not run: the directory is not emptied
        // beforehand, and a failed run could leave images of an earlier one to be compared.
        ASSERT_EQ(cli::RunRender(o), 0) << r.name;
        std::string why;
        EXPECT_TRUE(testing_support::MatchesGolden(testing_support::ReadPng(o.renderPath),
                                                   std::string(r.name) + ".screen.pgm", why))
            << why;
        EXPECT_TRUE(testing_support::MatchesGolden(testing_support::ReadPgm(o.heightsPath),
                                                   std::string(r.name) + ".heights.pgm", why))
            << why;
    }
}

} // namespace
