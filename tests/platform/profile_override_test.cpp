// Profile overrides: reads of one key give the set value, whatever the file; writes unchanged.
#include "platform/kernel/profile.h"
#include "platform/kernel/profile_override.h"
#include "support/images.h"
#include "support/program.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace win16;

class ProfileOverride : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::FreshConfigHome();
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/test.ini") << "[Saver]\nKey=from file\nNumber=7\nOther=kept\n";
    }
    void TearDown() override { profile::ClearOverrides(); }
    std::string Get(const char* file, const char* section, const char* key) {
        char buffer[64];
        GetPrivateProfileString(section, key, "<none>", buffer, 64, file);
        return buffer;
    }
    std::string dir;
};

TEST_F(ProfileOverride, ReadsOfTheKeyAloneGiveTheValue) {
    profile::SetOverride("test.ini", "Saver", "Key", "overridden");
    profile::SetOverride("test.ini", "Saver", "Number", "42");
    profile::SetOverride("absent.ini", "Nowhere", "Missing", "there");
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* text;
    };
    // File, section and key must all match, each without regard to case. A difference in one of
    // them leaves the file's value or the default.
    const Case cases[] = {
        {"test.ini", "Saver", "Key", "overridden"}, {"TEST.INI", "saver", "KEY", "overridden"},
        {"test.ini", "Saver", "Other", "kept"},     {"test.ini", "Elsewhere", "Key", "<none>"},
        {"other.ini", "Saver", "Key", "<none>"},    {"absent.ini", "Nowhere", "Missing", "there"},
        {"test.ini", "Saver", "Number", "42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Get(c.file, c.section, c.key), c.text)
            << c.file << " " << c.section << "/" << c.key;
    }
    // The number is parsed from the override's text, so 42 hides the file's 7.
    EXPECT_EQ(GetPrivateProfileInt("Saver", "Number", 0, "test.ini"), 42u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/absent.ini"));
}

TEST_F(ProfileOverride, WritesStillReachTheFileAndTheLastOverrideCounts) {
    profile::SetOverride("test.ini", "Saver", "Key", "first");
    // The names differ from the first call only in case, so this replaces that override instead of
    // adding a second.
    profile::SetOverride("test.ini", "SAVER", "key", "second");
    ASSERT_TRUE(WritePrivateProfileString("Saver", "Key", "written", "test.ini"));
    // The write succeeded, yet reads keep giving the override. The stored text shows only once the
    // overrides are cleared.
    EXPECT_EQ(Get("test.ini", "Saver", "Key"), "second");
    EXPECT_EQ(testing_support::ReadFile(dir + "/test.ini"),
              "[Saver]\nKey=written\nNumber=7\nOther=kept\n");
    profile::ClearOverrides();
    EXPECT_EQ(Get("test.ini", "Saver", "Key"), "written");
}

} // namespace
