// Kernel services: strings in Windows-1252, and global memory with its limit.
#include "platform/kernel/charset.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/strings.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace win16;

// Checks the kernel services that the rest builds on: comparing, upper-casing and formatting
// strings, converting between Windows-1252 and UTF-8, and allocating global memory under a limit.
// The string and charset tests pass values in and compare what comes out, while the memory test
// depends on the order of its calls, because the heap's use and its notice carry over from one to
// the next.
TEST(Strings, CompareAndUpperCaseFollowWindows1252) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // 0xF7 and 0xD7 are 0x20 apart like a letter pair but are the division and multiplication
    // signs, so they stay different.
    const Case cases[] = {{"/s", "/S", 0},     {"abc", "ABD", -1},
                          {"", "", 0},         {"\xE9t\xE9", "\xC9T\xC9", 0},
                          {"\x9A", "\x8A", 0}, {"\xFF", "\x9F", 0},
                          {"\xDF", "\xDF", 0}, {"s", "s ", -1},
                          {"\xF7", "\xD7", 1}};
    for (const Case& c : cases) {
        int r = lstrcmpi(c.a, c.b);
        // Reduces the result to -1, 0 or 1, as only its sign has a meaning.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    }
    char text[] = "password \xE0\xFE\xF7\xB5";
    EXPECT_STREQ(AnsiUpper(text), "PASSWORD \xC0\xDE\xF7\xB5");
}

TEST(Strings, FormatsTheFormsTheProgramUses) {
    char buffer[64];
    EXPECT_EQ(wsprintf(buffer, "%u", 65535), 5);
    EXPECT_STREQ(buffer, "65535");
    wsprintf(buffer, "%u|%d|%x|%s|%c|%%|%lu", 0, -3, 0xBEEF, "ok", 'z', 4000000000ul);
    EXPECT_STREQ(buffer, "0|-3|beef|ok|z|%|4000000000");
}

TEST(Charset, Utf8AtTheBoundary) {
    EXPECT_EQ(Utf8FromAnsi("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(AnsiFromUtf8("caf\xC3\xA9 \xE2\x82\xAC").value(), "caf\xE9 \x80");
    EXPECT_FALSE(AnsiFromUtf8("\xE2\x98\x83").has_value()); // a snowman has no byte
    // The first byte of a two-byte sequence with nothing after it.
    EXPECT_FALSE(AnsiFromUtf8("\xC3").has_value());
    for (int b = 0x20; b < 256; ++b) {
        std::string one(1, char(b));
        std::string back = AnsiFromUtf8(Utf8FromAnsi(one)).value_or("?");
        bool unassigned = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        if (!unassigned) {
            EXPECT_EQ(back, one) << b;
        }
    }
}

TEST(GlobalMemory, LimitMakesAllocationFailAndRaisesTheNotice) {
    // 7/8 of 1000 is 875: the first 800 bytes stay below it, and 100 more make 900 and raise the
    // notice.
    global_heap::Reset(1000);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 800);
    ASSERT_NE(a, 0);
    EXPECT_FALSE(global_heap::TakeCompactingNotice());
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 100); // past 7/8 of the limit
    ASSERT_NE(b, 0);
    EXPECT_TRUE(global_heap::TakeCompactingNotice());
    // Taking the notice clears it, so a second call finds none.
    EXPECT_FALSE(global_heap::TakeCompactingNotice());
    // 900 + 101 is one past the limit. The request fails and still raises the notice.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 101), 0);
    EXPECT_TRUE(global_heap::TakeCompactingNotice());
    auto* bytes = static_cast<unsigned char*>(GlobalLock(a));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[799], 0);
    EXPECT_EQ(GlobalUnlock(a), FALSE);
    EXPECT_EQ(GlobalFree(a), 0);
    EXPECT_EQ(GlobalLock(a), nullptr);
    // GlobalFree returns 0 on success and the handle itself on failure, as here for a block
    // already freed.
    EXPECT_EQ(GlobalFree(a), a);
    // Only the 100 bytes of b are still in use, so 800 fit again.
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 800), 0);
    // The heap is shared by the process, so a large limit is set again for later tests.
    global_heap::Reset(DWORD(1) << 31);
}

} // namespace
