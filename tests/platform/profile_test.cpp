// Profile files: any bytes read, other lines kept, exact round trips, private and atomic.
#include "platform/kernel/profile.h"
#include "support/images.h"
#include "support/program.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace win16;

class Profile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::FreshConfigHome();
        std::filesystem::create_directories(dir);
    }
    void WriteFixture(const std::string& text) {
        std::ofstream(dir + "/test.ini", std::ios::binary) << text;
    }
    std::string Text() { return testing_support::ReadFile(dir + "/test.ini"); }
    std::string Get(const char* section, const char* key) {
        char buffer[64];
        GetPrivateProfileString(section, key, "<none>", buffer, 64, "test.ini");
        return buffer;
    }
    std::string dir;
};

TEST_F(Profile, ReadsWhatAMalformedFileHolds) {
    WriteFixture(std::string("junk\x01\xFF") + std::string(1, '\0') +
                 "line\n"
                 "[ Saver ]\r\n"
                 "  Key  =  spaced value  \r\n"
                 "; comment=no\n"
                 "quoted=\"  kept  \"\n"
                 "num=12abc\n"
                 "neg=-1\n"
                 "big=70000\n"
                 "word=abc\n"
                 "[broken\n"
                 "after=broken header\n"
                 "[saver]\n"
                 "key=second section loses\n"
                 "other=only here\n"
                 "last=no newline");
    struct Case {
        const char* section;
        const char* key;
        const char* text;
    };
    const Case strings[] = {{"saver", "KEY", "spaced value"}, {"Saver", "quoted", "  kept  "},
                            {"Saver", "; comment", "<none>"}, {"Saver", "after", "broken header"},
                            {"Saver", "other", "only here"},  {"Saver", "last", "no newline"},
                            {"Nowhere", "key", "<none>"}};
    for (const Case& c : strings) {
        EXPECT_EQ(Get(c.section, c.key), c.text) << c.section << "/" << c.key;
    }
    const std::pair<const char*, int> numbers[] = {
        {"num", 12}, {"neg", 65535}, {"big", 4464}, {"word", 0}, {"missing", 7}};
    for (auto [key, value] : numbers) {
        EXPECT_EQ(GetPrivateProfileInt("Saver", key, 7, "test.ini"), value) << key;
    }
}

TEST_F(Profile, MissingFileGivesDefaultsAndShortBuffersCut) {
    EXPECT_EQ(GetPrivateProfileInt("A", "b", 10, "absent.ini"), 10);
    char buffer[4];
    EXPECT_EQ(GetPrivateProfileString("A", "b", "default", buffer, 4, "absent.ini"), 3);
    EXPECT_STREQ(buffer, "def");
}

TEST_F(Profile, WritesKeepEveryOtherLine) {
    WriteFixture("; my notes\r\n[Other]\r\nx=1\r\n\r\n[Saver]\r\na=1\r\nb=2\r\n");
    EXPECT_TRUE(WritePrivateProfileString("saver", "A", "9", "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("Saver", "c", "3", "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("New", "k", "v", "test.ini"));
    EXPECT_EQ(Text(), "; my notes\r\n[Other]\r\nx=1\r\n\r\n[Saver]\r\nA=9\r\nb=2\r\nc=3\n"
                      "\n[New]\nk=v\n");
    EXPECT_TRUE(WritePrivateProfileString("Saver", "b", nullptr, "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("Other", nullptr, nullptr, "test.ini"));
    EXPECT_EQ(Text(), "; my notes\r\n[Saver]\r\nA=9\r\nc=3\n\n[New]\nk=v\n");
}

TEST_F(Profile, EveryValueComesBackExactly) {
    const char* values[] = {"",   " lead", "trail ", "  both  ", "\"quoted\"",
                            "\"", "a=b;c", "[x]",    "\t tab",   "\x91\x92\xA0\xFF!~"};
    for (const char* v : values) {
        ASSERT_TRUE(WritePrivateProfileString("S", "k", v, "test.ini")) << v;
        EXPECT_EQ(Get("S", "k"), v);
    }
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "two\nlines", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString("S", "k=", "v", "test.ini"));
    EXPECT_EQ(Get("S", "k"), values[std::size(values) - 1]);
}

TEST_F(Profile, FileIsPrivateAndOnlyBareNamesAreAccepted) {
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", "test.ini"));
    struct stat st;
    ASSERT_EQ(stat((dir + "/test.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "../escape.ini"));
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "/tmp/abs.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/../escape.ini"));
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename();
        EXPECT_TRUE(name == "test.ini" || name == ".test.ini.lock") << "left behind: " << name;
    }
}

} // namespace
