// Profile files: any bytes read, other lines kept, exact round trips, private and atomic.
#include "platform/kernel/profile.h"
#include "support/images.h"
#include "support/program.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace win16;
namespace fs = std::filesystem;

class Profile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing_support::FreshConfigHome();
        std::filesystem::create_directories(dir);
    }
    void Clear() {
        fs::remove_all(dir);
        fs::create_directories(dir);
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
    // The NUL is added as a string of its own, because a plain literal would be cut at it when
    // converted to std::string.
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
    // Section names match without regard to case or to the blanks inside the brackets. The header
    // without a closing bracket starts no section, so the key after it still belongs to Saver.
    // When a section appears twice, the first one holding the key wins, and keys found only in the
    // later one can still be read.
    const Case strings[] = {{"saver", "KEY", "spaced value"}, {"Saver", "quoted", "  kept  "},
                            {"Saver", "; comment", "<none>"}, {"Saver", "after", "broken header"},
                            {"Saver", "other", "only here"},  {"Saver", "last", "no newline"},
                            {"Nowhere", "key", "<none>"}};
    for (const Case& c : strings) {
        EXPECT_EQ(Get(c.section, c.key), c.text) << c.section << "/" << c.key;
    }
    // Results are unsigned 16-bit values: -1 becomes 65535 and 70000 becomes 70000 - 65536 = 4464.
    // Digits count up to the first other character, and text without digits gives 0. The default
    // of 7 is for a missing key alone.
    const std::pair<const char*, int> numbers[] = {
        {"num", 12}, {"neg", 65535}, {"big", 4464}, {"word", 0}, {"missing", 7}};
    for (auto [key, value] : numbers) {
        EXPECT_EQ(GetPrivateProfileInt("Saver", key, 7, "test.ini"), value) << key;
    }
}

TEST_F(Profile, MissingFileGivesDefaultsAndShortBuffersCut) {
    EXPECT_EQ(GetPrivateProfileInt("A", "b", 10, "absent.ini"), 10);
    char buffer[4];
    // Four bytes hold three characters and the terminator, and the returned length leaves the
    // terminator out.
    EXPECT_EQ(GetPrivateProfileString("A", "b", "default", buffer, 4, "absent.ini"), 3);
    EXPECT_STREQ(buffer, "def");
}

TEST_F(Profile, WritesKeepEveryOtherLine) {
    WriteFixture("; my notes\r\n[Other]\r\nx=1\r\n\r\n[Saver]\r\na=1\r\nb=2\r\n");
    // The key is found without regard to case but rewritten as the caller spelled it, so a=1
    // becomes A=9. The section header keeps its own spelling.
    EXPECT_TRUE(WritePrivateProfileString("saver", "A", "9", "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("Saver", "c", "3", "test.ini"));
    // A new section goes to the end after a blank line, with the line ends the file already uses.
    EXPECT_TRUE(WritePrivateProfileString("New", "k", "v", "test.ini"));
    EXPECT_EQ(Text(), "; my notes\r\n[Other]\r\nx=1\r\n\r\n[Saver]\r\nA=9\r\nb=2\r\nc=3\r\n"
                      "\r\n[New]\r\nk=v\r\n");
    // A null value removes one key. A null key removes the whole section with the blank line that
    // followed it, but not the comment above its header.
    EXPECT_TRUE(WritePrivateProfileString("Saver", "b", nullptr, "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("Other", nullptr, nullptr, "test.ini"));
    EXPECT_EQ(Text(), "; my notes\r\n[Saver]\r\nA=9\r\nc=3\r\n\r\n[New]\r\nk=v\r\n");
}

TEST_F(Profile, EveryValueComesBackExactly) {
    // Reading trims blanks and strips a pair of quotes, so values that begin or end with either
    // need protection when written. The later characters of a value may be = or ; because the
    // first = on the line ends the key.
    const char* values[] = {"",   " lead", "trail ", "  both  ", "\"quoted\"",
                            "\"", "a=b;c", "[x]",    "\t tab",   "\x91\x92\xA0\xFF!~"};
    for (const char* v : values) {
        ASSERT_TRUE(WritePrivateProfileString("S", "k", v, "test.ini")) << v;
        EXPECT_EQ(Get("S", "k"), v);
    }
    // A line break in the value would start another line of the file, and a = in the key would
    // move the place where the line is split. Both are refused, and the last good value stays.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "two\nlines", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString("S", "k=", "v", "test.ini"));
    EXPECT_EQ(Get("S", "k"), values[std::size(values) - 1]);
}

TEST_F(Profile, FileIsPrivateAndOnlyBareNamesAreAccepted) {
    // Without the folder, the write has to create it, so the modes of both folder and file come
    // from the code under test.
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
    // The lock file may stay after a write, but a temporary file may not.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename();
        EXPECT_TRUE(name == "test.ini" || name == ".test.ini.lock") << "left behind: " << name;
    }
}

TEST_F(Profile, OddFilesKeepEveryUnrelatedByte) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string nul(3, '\0');
    const std::string longLine(10 << 20, 'x');
    struct Case {
        const char* name;
        std::string before;
        const char *section, *key, *value;
        std::string after;
        const char *readSection, *readKey, *read;
    };
    // The file must match byte for byte after one write, and the read may be of another key to
    // show that the rest still parses. A byte-order mark is not part of the first line: the header
    // behind it is recognised, and the mark stays when that section is removed. A last line
    // without an end gets one before anything is added after it. With duplicate sections, the
    // write changes the first.
    const Case cases[] = {
        {"garbage", "junk\x01\xFF line\n[S]\nk=old\n\xFE\xFD stray\n", "S", "k", "new",
         "junk\x01\xFF line\n[S]\nk=new\n\xFE\xFD stray\n", "S", "k", "new"},
        {"byte-order mark", bom + "[S]\r\nk=old\r\n", "S", "k", "new", bom + "[S]\r\nk=new\r\n",
         "s", "K", "new"},
        {"byte-order mark, first section removed", bom + "[S]\nk=1\n[T]\nm=2\n", "S", nullptr,
         nullptr, bom + "[T]\nm=2\n", "T", "m", "2"},
        {"byte-order mark, new section", bom + "; note", "S", "k", "v",
         bom + "; note\n\n[S]\nk=v\n", "S", "k", "v"},
        {"CRLF", "[A]\r\nx=1\r\n[S]\r\nk=old\r\n", "S", "k", "new",
         "[A]\r\nx=1\r\n[S]\r\nk=new\r\n", "A", "x", "1"},
        {"CRLF, a key added to the last line, which has no end", "[S]\r\nk=1", "S", "m", "2",
         "[S]\r\nk=1\r\nm=2\r\n", "S", "m", "2"},
        {"CRLF, a new section", "; note\r\n", "T", "m", "2", "; note\r\n\r\n[T]\r\nm=2\r\n", "T",
         "m", "2"},
        {"NUL bytes", "[S]\nk=old\n" + nul + "\nz=" + nul + "\n", "S", "k", "new",
         "[S]\nk=new\n" + nul + "\nz=" + nul + "\n", "S", "k", "new"},
        {"10 MB line", "[S]\nk=old\n" + longLine + "\n[T]\nm=1\n", "S", "k", "new",
         "[S]\nk=new\n" + longLine + "\n[T]\nm=1\n", "T", "m", "1"},
        {"duplicate sections", "[S]\nk=first\n[S]\nk=second\nonly=here\n", "S", "k", "new",
         "[S]\nk=new\n[S]\nk=second\nonly=here\n", "S", "only", "here"},
    };
    for (const Case& c : cases) {
        WriteFixture(c.before);
        ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, "test.ini")) << c.name;
        // EXPECT_EQ would print both texts on a mismatch, and one case holds a 10 MB line.
        EXPECT_TRUE(Text() == c.after) << c.name;
        EXPECT_EQ(Get(c.readSection, c.readKey), c.read) << c.name;
    }
}

TEST_F(Profile, AFileThatCannotBeReadIsNeverWritten) {
    struct Case {
        const char* name;
        std::function<void()> make;
        profile::Failure failure;
        int error;
    };
    const std::string file = dir + "/test.ini";
    // The errors are those of the system call that failed. The FIFO has none, because it is
    // refused for its type and not by a failing call.
    const Case cases[] = {
        {"a folder", [&] { fs::create_directory(file); }, profile::Failure::Read, EISDIR},
        {"a FIFO", [&] { ::mkfifo(file.c_str(), 0600); }, profile::Failure::NotAFile, 0},
        {"a link to a folder",
         [&] {
             fs::create_directory(dir + "/elsewhere");
             fs::create_symlink("elsewhere", file);
         },
         profile::Failure::Read, EISDIR},
        {"a loop of links", [&] { fs::create_symlink("test.ini", file); }, profile::Failure::Read,
         ELOOP},
    };
    for (const Case& c : cases) {
        Clear();
        c.make();
        // The type is taken without following links. Following them would fail on the loop and
        // would describe the folder instead of the link to it.
        auto before = fs::symlink_status(file).type();
        EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "test.ini")) << c.name;
        EXPECT_EQ(profile::LastWriteFailure().what, c.failure) << c.name;
        EXPECT_EQ(profile::LastWriteFailure().error, c.error) << c.name;
        EXPECT_EQ(fs::symlink_status(file).type(), before) << c.name;
        EXPECT_EQ(Get("S", "k"), "<none>") << c.name;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename();
            EXPECT_TRUE(name == "test.ini" || name == ".test.ini.lock" || name == "elsewhere")
                << c.name << " left " << name;
        }
    }
}

TEST_F(Profile, FailedWritesSayWhyAndChangeNothing) {
    WriteFixture("[S]\nk=kept\n");
    // A folder where the lock file belongs makes opening it fail with EISDIR. Unlike a permission,
    // that holds for root too.
    fs::create_directory(dir + "/.test.ini.lock");
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "test.ini"));
    EXPECT_EQ(profile::LastWriteFailure().what, profile::Failure::Lock);
    EXPECT_EQ(profile::LastWriteFailure().error, EISDIR);
    EXPECT_EQ(profile::LastWriteFailure().path, dir + "/.test.ini.lock");
    EXPECT_EQ(Text(), "[S]\nk=kept\n");
    // A settings folder below a plain file cannot be made.
    std::string plain = dir + "/plain";
    std::ofstream(plain) << "x";
    // The path runs through a plain file, so no folder can be created there and the error is
    // ENOTDIR.
    setenv("XDG_CONFIG_HOME", (plain + "/config").c_str(), 1);
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "test.ini"));
    EXPECT_EQ(profile::LastWriteFailure().what, profile::Failure::Folder);
    EXPECT_EQ(profile::LastWriteFailure().error, ENOTDIR);
    EXPECT_EQ(profile::LastWriteFailure().path, plain + "/config");
    EXPECT_EQ(testing_support::ReadFile(plain), "x");
    // The settings folder still cannot be made, yet the reason given is the key. The text is
    // therefore checked before the file system is touched.
    EXPECT_FALSE(WritePrivateProfileString("S", "k=", "v", "test.ini"));
    EXPECT_EQ(profile::LastWriteFailure().what, profile::Failure::BadText);
}

// Names the reader would read back otherwise (trimmed, or as a comment) are never written.
TEST_F(Profile, NamesThatWouldNotReadBackAreRefused) {
    std::ofstream(dir + "/test.ini") << "[S]\nk=kept\n";
    for (const char* name : {" k", "k ", "\tk", "k\t", ";k", "k=", "[k", "k]", "k\n", "k\r"}) {
        EXPECT_FALSE(WritePrivateProfileString("S", name, "v", "test.ini")) << name;
        EXPECT_EQ(profile::LastWriteFailure().what, profile::Failure::BadText) << name;
        EXPECT_FALSE(WritePrivateProfileString(name, "k", "v", "test.ini")) << name;
    }
    EXPECT_EQ(Text(), "[S]\nk=kept\n");
    for (const char* name : {"k;", "a b", "a\tb", "k\"", ""}) {
        ASSERT_TRUE(WritePrivateProfileString(name, name, "v", "test.ini")) << name;
        char back[8] = {};
        GetPrivateProfileString(name, name, "none", back, sizeof back, "test.ini");
        EXPECT_STREQ(back, "v") << name;
    }
}

TEST_F(Profile, LinksStayAndTheFileTheyNameIsReplaced) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link, what it names
        std::string target;
    };
    const std::string dots = dir + "/dotfiles";
    const Case cases[] = {
        {"absolute", {{"test.ini", dots + "/real.ini"}}, dots + "/real.ini"},
        {"relative", {{"test.ini", "dotfiles/real.ini"}}, dots + "/real.ini"},
        {"a chain",
         {{"test.ini", "hop.ini"}, {"hop.ini", "dotfiles/real.ini"}},
         dots + "/real.ini"},
        {"dangling", {{"test.ini", "dotfiles/new.ini"}}, dots + "/new.ini"},
    };
    for (const Case& c : cases) {
        Clear();
        fs::create_directories(dots);
        // The comparison needs a std::string, since two char pointers would be compared by
        // address. The dangling case gets no target file, so the write has to create it through
        // the link.
        if (c.name != std::string("dangling")) {
            std::ofstream(c.target) << "; mine\n[S]\nk=old\n";
        }
        for (const auto& [link, names] : c.links) {
            fs::create_symlink(names, dir + "/" + link);
        }
        ASSERT_TRUE(WritePrivateProfileString("S", "k", "new", "test.ini")) << c.name;
        // Renaming a new file over test.ini would turn the link into a plain file. The links must
        // keep their text, which means the replacement happens at the end of the chain.
        for (const auto& [link, names] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir + "/" + link)) << c.name << ": " << link;
            EXPECT_EQ(fs::read_symlink(dir + "/" + link), names) << c.name;
        }
        std::string expected =
            c.name == std::string("dangling") ? "[S]\nk=new\n" : "; mine\n[S]\nk=new\n";
        EXPECT_EQ(testing_support::ReadFile(c.target), expected) << c.name;
        EXPECT_EQ(Get("S", "k"), "new") << c.name;
        // The old target had whatever mode the umask gave it. The file that replaces it is
        // readable and writable by its owner alone.
        EXPECT_EQ(fs::status(c.target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // A single entry means that neither a temporary file nor a lock stays in the target's
        // folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dots), fs::directory_iterator()), 1)
            << c.name << ": a temporary file is left beside the target";
    }
}

TEST_F(Profile, AWriteRemovesTheTemporaryFilesOfAKilledWriter) {
    WriteFixture("[S]\nk=1\n");
    // A leftover is recognised by a dot, the profile's name, another dot and exactly six letters
    // or digits.
    const std::vector<std::string> stale = {".test.ini.Ab12Xy", ".test.ini.000000"};
    // Each name misses that pattern in one way: four characters, eight characters, no leading dot,
    // another profile's name, or signs among the six characters.
    const std::vector<std::string> kept = {".test.ini.lock", ".test.ini.toolong1",
                                           "test.ini.Ab12Xy", ".other.ini.Ab12Xy",
                                           ".test.ini.a-b_cd"};
    for (const std::string& name : stale) {
        std::ofstream(dir + "/" + name) << "[S]\nk=half";
    }
    for (const std::string& name : kept) {
        std::ofstream(dir + "/" + name) << "mine";
    }
    // The name fits the pattern, but a folder is never a writer's temporary file and has to stay.
    fs::create_directory(dir + "/.test.ini.Folder");
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "2", "test.ini"));
    for (const std::string& name : stale) {
        EXPECT_FALSE(fs::exists(dir + "/" + name)) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
    }
    EXPECT_TRUE(fs::is_directory(dir + "/.test.ini.Folder"));
}

TEST_F(Profile, ABatchStoresAllItsWritesOrNone) {
    WriteFixture("[S]\na=0\n");
    profile::BeginBatch("test.ini");
    // Inside a batch, true means that the write was accepted, not that it is on disk.
    EXPECT_TRUE(WritePrivateProfileString("S", "a", "1", "test.ini"));
    EXPECT_TRUE(WritePrivateProfileString("S", "b", "2", "test.ini"));
    EXPECT_EQ(Text(), "[S]\na=0\n") << "held until the batch ends";
    EXPECT_TRUE(profile::EndBatch());
    EXPECT_EQ(Text(), "[S]\na=1\nb=2\n");

    profile::BeginBatch("test.ini");
    EXPECT_TRUE(WritePrivateProfileString("S", "a", "3", "test.ini"));
    EXPECT_FALSE(WritePrivateProfileString("S", "b", "two\nlines", "test.ini"));
    // Nothing is wrong with this write, but one failure condemns the rest of the batch. EndBatch
    // then stores nothing, not even the a=3 accepted earlier, and the recorded reason is still
    // that of the write that failed.
    EXPECT_FALSE(WritePrivateProfileString("S", "c", "4", "test.ini"));
    EXPECT_FALSE(profile::EndBatch());
    EXPECT_EQ(profile::LastWriteFailure().what, profile::Failure::BadText);
    EXPECT_EQ(Text(), "[S]\na=1\nb=2\n");

    fs::remove(dir + "/test.ini");
    fs::create_directory(dir + "/test.ini");
    profile::BeginBatch("test.ini");
    // The file is read when the batch first needs it, so an unreadable one fails the first write
    // instead of waiting for EndBatch.
    EXPECT_FALSE(WritePrivateProfileString("S", "a", "5", "test.ini"));
    EXPECT_FALSE(profile::EndBatch());
    EXPECT_EQ(profile::LastWriteFailure().what, profile::Failure::Read);
}

} // namespace
