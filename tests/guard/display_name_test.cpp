// The display a $DISPLAY names, read as the X library reads it.
#include "guard/display_socket.h"

#include <gtest/gtest.h>

namespace {

// Runs ParseDisplay over a table of display names and compares its answer, the host and the
// number, then gives it a null name.
TEST(DisplayName, HostAndNumberAsTheXLibraryReadsThem) {
    struct Case {
        const char* display;
        bool named;
        const char* host;
        unsigned number;
    };
    // "::1:2" is split at its last colon, leaving "::1" as the host, and 65535 is the highest
    // number taken.
    const Case cases[] = {
        {":0", true, "", 0},       {":0.1", true, "", 0},       {"unix:3", true, "", 3},
        {":01", true, "", 1},      {":+1", true, "", 1},        {"box:12.0", true, "box", 12},
        {"::1:2", true, "::1", 2}, {":65535", true, "", 65535}, {":65536", false, "", 0},
        {":-1", false, "", 0},     {":", false, "", 0},         {":x", false, "", 0},
        {":1x", false, "", 0},     {"0", false, "", 0},         {"", false, "", 0},
    };
    for (const Case& c : cases) {
        // No row expects "unset" or 99, so a success that leaves either value unwritten fails the
        // test.
        std::string host = "unset";
        unsigned number = 99;
        EXPECT_EQ(guard::ParseDisplay(c.display, host, number), c.named) << c.display;
        if (c.named) {
            EXPECT_EQ(host, c.host) << c.display;
            EXPECT_EQ(number, c.number) << c.display;
        }
    }
    std::string host;
    unsigned number = 0;
    EXPECT_FALSE(guard::ParseDisplay(nullptr, host, number));
}

} // namespace
