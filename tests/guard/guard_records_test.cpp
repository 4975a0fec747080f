// What the saver's records do to the guard when it has no X connection, as while it connects
// again: nothing touches the display, and only the right password ends a protected lock.
#include "guard/guard.h"
#include "password/scramble.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

std::string Stored(std::string password) {
    password::ScramblePassword(password.data());
    return password;
}

wire::Record Make(wire::RecordKind kind, const char* text = "") {
    wire::Record r;
    r.kind = kind;
    r.window = 0x400001;
    r.length = std::uint32_t(std::strlen(text));
    std::memcpy(r.text, text, r.length);
    return r;
}

TEST(GuardRecords, RecordsWhileDisconnectedAreHarmless) {
    std::string stored = Stored("Secret");
    guard::Config config;
    config.stored = stored.c_str();
    guard::Guard g(config);
    using K = wire::RecordKind;
    for (K kind : {K::Window, K::Heartbeat, K::Lost, K::Unlock, K::Settings, K::Parent, K::Key,
                   K::Verdict, K::Hello, wire::RecordKind(0), wire::RecordKind(255)}) {
        wire::Record r = Make(kind);
        EXPECT_EQ(g.OnSaverRecord(r, 1000), -1) << int(kind);
    }
    wire::Record wrong = Make(K::Try, "guess");
    EXPECT_EQ(g.OnSaverRecord(wrong, 1000), -1);
    EXPECT_EQ(wrong.length, 0u) << "the attempt is wiped once judged";
    wire::Record early = Make(K::Try, "secret");
    EXPECT_EQ(g.OnSaverRecord(early, 2000), -1) << "judged during the wait";
    wire::Record right = Make(K::Try, "SECRET");
    EXPECT_EQ(g.OnSaverRecord(right, 3000), 0);
}

TEST(GuardRecords, ALockThatAsksNoPasswordEndsOnTheSaversWord) {
    guard::Config config;
    config.protectedLock = false;
    guard::Guard g(config);
    wire::Record r = Make(wire::RecordKind::Unlock);
    EXPECT_EQ(g.OnSaverRecord(r, 0), 0);
}

// Random records by the thousand: none crashes the guard, and none but the password opens it.
TEST(GuardRecords, RandomRecordsNeverOpenAProtectedLock) {
    std::string stored = Stored("Secret");
    guard::Config config;
    config.stored = stored.c_str();
    guard::Guard g(config);
    std::mt19937 random(20261220);
    std::uint32_t now = 0;
    for (int i = 0; i < 20000; ++i) {
        wire::Record r;
        auto* bytes = reinterpret_cast<unsigned char*>(&r);
        for (std::size_t b = 0; b < wire::HeaderBytes + 32; ++b) {
            bytes[b] = static_cast<unsigned char>(random());
        }
        r.kind = wire::RecordKind(random() % 24);
        r.length = random() % 32;
        now += random() % 3000;
        ASSERT_EQ(g.OnSaverRecord(r, now), -1) << i;
    }
}

} // namespace
