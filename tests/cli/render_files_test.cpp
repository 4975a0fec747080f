// The files --render writes: both or neither, and never over something that is not a file.
#include "cli/options.h"
#include "cli/render.h"
#include "support/images.h"
#include "support/program.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class RenderFiles : public ::testing::Test {
  protected:
    // The settings and the program's state start fresh, and each test writes to a folder of its
    // own, so that whatever a failed render leaves behind shows up in the listing.
    void SetUp() override {
        testing_support::FreshConfigHome();
        testing_support::ResetProgram();
        static int counter = 0;
        dir = fs::path(DINTELS_BUILD_DIR) / "render_files" /
              (std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(dir);
        fs::create_directories(dir);
        o.width = 400;
        o.height = 300;
        o.ticks = 2;
        o.renderPath = dir + "/a.png";
        o.heightsPath = dir + "/h.pgm";
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename());
        }
        // A folder is listed in no fixed order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
    cli::Options o;
};

TEST_F(RenderFiles, HeightsThatFailLeaveBothFilesAsTheyWere) {
    // Its 120000 points at two bytes each need at least 240000 bytes, well over this limit.
    o.memoryLimit = 100000; // too little for a height field of 400 x 300
    EXPECT_EQ(cli::RunRender(o), 2);
    // Not even a temporary file may remain.
    EXPECT_EQ(Names(), std::vector<std::string>{});
    std::ofstream(o.renderPath) << "old picture";
    std::ofstream(o.heightsPath) << "old heights";
    // Clears what the first failed run left in the program, so the second meets only the old files
    // as a difference.
    testing_support::ResetProgram();
    EXPECT_EQ(cli::RunRender(o), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.png", "h.pgm"}));
    EXPECT_EQ(testing_support::ReadFile(o.renderPath), "old picture");
    EXPECT_EQ(testing_support::ReadFile(o.heightsPath), "old heights");
}

// Only one of the two paths is unfit in each row, and the other does not exist yet. The unchanged
// listing therefore also shows that the good path was not written alone.
TEST_F(RenderFiles, WhatIsNotARegularFileIsRefused) {
    struct Case {
        const char* name;
        bool heights;
        std::function<void(const std::string&)> make;
        // The type of the path itself, with links not followed, so the last row expects a link and
        // not a FIFO.
        fs::file_type type;
    };
    const Case cases[] = {
        {"a FIFO", false, [](auto& p) { ::mkfifo(p.c_str(), 0600); }, fs::file_type::fifo},
        {"a FIFO for the heights", true, [](auto& p) { ::mkfifo(p.c_str(), 0600); },
         fs::file_type::fifo},
        {"a folder", false, [](auto& p) { fs::create_directory(p); }, fs::file_type::directory},
        {"a link to a FIFO", true,
         [&](auto& p) {
             ::mkfifo((dir + "/fifo").c_str(), 0600);
             // The relative target is resolved from the link's own folder, so it finds the FIFO
             // made just above.
             fs::create_symlink("fifo", p);
         },
         fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        testing_support::ResetProgram();
        const std::string& target = c.heights ? o.heightsPath : o.renderPath;
        c.make(target);
        // Taken after the obstacle is made, so the obstacle belongs to the expected listing.
        auto before = Names();
        EXPECT_EQ(cli::RunRender(o), 2) << c.name;
        // Had the render replaced the obstacle with a new file, its type would be a regular file
        // here, although the name stayed the same.
        EXPECT_EQ(fs::symlink_status(target).type(), c.type) << c.name;
        EXPECT_EQ(Names(), before) << c.name;
    }
}

} // namespace
