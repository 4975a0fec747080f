// The values a saver reads at its start: the raw stored texts, within the readers' buffers.
#include "cli/start_values.h"
#include "support/program.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Each row puts a file, a folder or nothing at control.ini in a fresh configuration directory,
// reads the start values once, and checks the found flags and the texts.
TEST(StartValues, TheStoredTextsAsTheyStand) {
    struct Case {
        const char* name;
        const char* file; // null: no file; "/": a folder in its place
        bool read, protectedFound;
        const char* pwProtected;
        bool passwordFound;
        const char* password;
    };
    // The password is cut to 20 of its 25 characters and keeps its second equals sign. PWProtected
    // comes back as a number's text, without blanks or leading zeros and wrapped to 16 bits:
    // 1234567890123456789 leaves 33045.
    const Case cases[] = {
        {"no file", nullptr, false, false, "", false, ""},
        {"a folder", "/", false, false, "", false, ""},
        {"both", "[Screen Saver.Dintels]\nPWProtected=1\n[ScreenSaver]\nPassword=AB=C\n", true,
         true, "1", true, "AB=C"},
        {"an empty password", "[screen saver.dintels]\npwprotected= 2 \n[ScreenSaver]\nPassword=\n",
         true, true, "2", true, ""},
        {"long texts",
         "[Screen Saver.Dintels]\nPWProtected=0000000000000000001\n"
         "[ScreenSaver]\nPassword=abcdefghijklmnopqrstuvwxy\n",
         true, true, "1", true, "abcdefghijklmnopqrst"},
        {"a long number", "[Screen Saver.Dintels]\nPWProtected=1234567890123456789\n", true, true,
         "33045", false, ""},
        {"neither", "[Other]\nPWProtected=1\n", true, false, "", false, ""},
    };
    for (const Case& c : cases) {
        std::string dir = testing_support::FreshConfigHome();
        std::filesystem::create_directories(dir);
        // Tested before the plain file case, which would otherwise write the slash as the file's
        // contents.
        if (c.file && std::string(c.file) == "/") {
            std::filesystem::create_directory(dir + "/control.ini");
        } else if (c.file) {
            // The unnamed stream closes at the end of this statement, so the text is on file
            // before the read below.
            std::ofstream(dir + "/control.ini") << c.file;
        }
        cli::StartValues v = cli::ReadStartValues();
        EXPECT_EQ(v.read, c.read) << c.name;
        EXPECT_EQ(v.protectedFound, c.protectedFound) << c.name;
        EXPECT_STREQ(v.pwProtected, c.pwProtected) << c.name;
        EXPECT_EQ(v.passwordFound, c.passwordFound) << c.name;
        EXPECT_STREQ(v.password, c.password) << c.name;
    }
}

} // namespace
