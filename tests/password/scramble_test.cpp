// The scrambler: its mixing rule, the passes, case, length, and round trips through the profile.
#include "password/scramble.h"
#include "platform/kernel/profile.h"
#include "support/program.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace win16;
using password::MixByte;

// Checks the password scrambler from its smallest step up to storage. MixByte is tried on single
// bytes, then ScramblePassword against fixed stored forms, then PasswordMatches on text that
// differs in case or length, and last the whole path through the profile file. Scrambling works in
// place and keeps the length, so the tests scramble copies and keep the typed text for comparison.
TEST(Scramble, MixByteKeepsOnlyAcceptableBytes) {
    struct Case {
        BYTE b;
        WORD v;
        BYTE after;
        int result;
    };
    // MixByte XORs the low byte of v into b and keeps the result only if it is acceptable. 0x61
    // with 0x103 gives 0x62, as with 3; 0x41 with 0x7C would give 0x3D, so b stays 0x41 and the
    // result is 0.
    const Case cases[] = {
        {0x61, 3, 0x62, 1},    {0x61, 0x103, 0x62, 1}, {0x41, 0x7C, 0x41, 0}, // '=' refused
        {0x41, 0x1A, 0x41, 0}, {0x41, 0x1C, 0x41, 0},                         // '[' and ']' refused
        {0x41, 0x41, 0x41, 0}, {0x41, 0, 0x41, 1},    // 0x00 refused; 0 keeps an acceptable byte
        {0x41, 0xD0, 0x91, 1}, {0x41, 0xD1, 0x41, 0}, // 0x91 in, 0x90 out
        {0x20, 0x80, 0xA0, 1}, {0x41, 0x3E, 0x41, 0}, // 0xA0 in, 0x7F out
    };
    for (const Case& c : cases) {
        BYTE b = c.b;
        EXPECT_EQ(MixByte(b, c.v), c.result) << std::hex << int(c.b) << " ^ " << c.v;
        EXPECT_EQ(b, c.after);
    }
    int count = 0;
    for (int b = 0; b < 256; ++b) {
        count += password::InScrambleSet(BYTE(b)) ? 1 : 0;
    }
    // The table tries only a few bytes; the total catches a change elsewhere in the set.
    EXPECT_EQ(count, 189);
}

// Stored forms as the settings of the old format hold them, byte for byte: one byte takes one
// pass, more take two; letter case never counts; a bracket can stand where a letter would.
TEST(Scramble, TheStoredFormsOfKnownPasswords) {
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"", ""},
        {"Q", "\x50"},
        {"AB", "\x41\x43"},
        {"ab", "\x41\x43"},
        {"Secret", "\x53\x45\x43\x52\x45\x51"},
        {"Hunter42", "\x48\x5C\x4E\x54\x2B\x6E\x3C\x57"},
        {"h]nter42", "\x48\x5C\x4E\x54\x2B\x6E\x3C\x57"},
        {"Letmein 7", "\x4C\x45\x5F\x4D\x45\x49\x4E\x31\x50"},
        {"p@ss=w0rd[]", "\x76\x26\x66\x35\x65\x38\x36\x31\x58\x79\x68"},
        {"\xE9t\xE9", "\xC9\x54\xCB"},
        {"twenty characters!!", "\x54\x57\x45\x5E\x54\x59\x56\x39\x3E\x48\x6D\x7E\x4B"
                                "\x25\x31\x4F\x7E\x74\x28"},
        {"ABCDEFGHIJKLMNOPQRST", "\x41\x42\x43\x44\x45\x46\x47\x4F\x55\x4A\x4B\x4C\x4D"
                                 "\x4E\x55\x50\x51\x52\x53\x47"},
    };
    // Different passwords can share a stored form, as "Hunter42" and "h]nter42" do, so a match
    // does not prove the same text was typed.
    for (const auto& c : cases) {
        std::string stored = c.typed;
        password::ScramblePassword(stored.data());
        EXPECT_EQ(stored, c.stored) << c.typed;
    }
}

TEST(Scramble, LengthKeptNoZeroAndCaseIgnored) {
    for (std::string text :
         {"a", "secret", "Mixed Case 123", "\xE9t\xE9 \xFF!", "twenty characters!!"}) {
        std::string lower = text, upper = text;
        password::ScramblePassword(lower.data());
        for (char& c : upper) {
            // The cast keeps bytes such as 0xE9 from reaching toupper as negative values, for
            // which its behaviour is undefined.
            c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        password::ScramblePassword(upper.data());
        EXPECT_EQ(lower.size(), text.size());
        // A zero byte would end the C string early and cut the stored password short.
        EXPECT_EQ(lower.find('\0'), std::string::npos);
        EXPECT_EQ(lower, upper) << text;
        EXPECT_TRUE(password::PasswordMatches(text.c_str(), lower.c_str()));
        EXPECT_FALSE(password::PasswordMatches((text + "x").c_str(), lower.c_str()));
    }
    EXPECT_TRUE(password::PasswordMatches("", ""));
    // An empty stored form accepts only empty text.
    EXPECT_FALSE(password::PasswordMatches("a", ""));
}

TEST(Scramble, EveryTypableByteRoundTripsThroughTheProfile) {
    testing_support::FreshConfigHome();
    std::string all;
    for (int b = 0x20; b < 0x100; ++b) {
        bool unassigned =
            b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        if (!unassigned) {
            all += char(b);
        }
    }
    // Windows of 20 start every 7 bytes and so overlap; the 218 bytes give 32 starts, the last
    // with a single byte.
    for (std::size_t at = 0; at < all.size(); at += 7) {
        // Outer spaces and quotes are tried because profile reading can strip them from a value;
        // the scrambled form has to come back unchanged.
        for (std::string typed :
             {all.substr(at, 20), " " + all.substr(at, 3) + " ", "\"" + all.substr(at, 5) + "\""}) {
            std::string stored = typed;
            password::ScramblePassword(stored.data());
            ASSERT_TRUE(WritePrivateProfileString("ScreenSaver", "Password", stored.c_str(),
                                                  "control.ini"));
            // Room for the longest password, 20 characters, and its terminator.
            char back[21];
            GetPrivateProfileString("ScreenSaver", "Password", "", back, 21, "control.ini");
            EXPECT_EQ(std::string(back), stored) << "typed at " << at;
            EXPECT_TRUE(password::PasswordMatches(typed.c_str(), back));
        }
    }
}

} // namespace
