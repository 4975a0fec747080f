// The saver's side of the guard's conversation, over a real socket pair: what a try waits
// through, what the prompt hears of it, and which descriptors a host gets to keep.
#include "host/guarded/guard_link.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using K = wire::RecordKind;

struct Pair {
    int guard = -1, saver = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
        guard = fds[0];
        saver = fds[1];
    }
    ~Pair() {
        close(guard);
        close(saver);
    }
    void Say(K kind, std::uint32_t value = 0, const char* text = "", std::uint32_t code = 0) {
        wire::Record r;
        r.kind = kind;
        r.value = value;
        r.code = code;
        r.waitMs = 2000;
        r.length = std::uint32_t(std::strlen(text));
        std::memcpy(r.text, text, r.length);
        ASSERT_TRUE(wire::SendRecord(guard, r));
    }
    std::vector<wire::Record> Heard() {
        std::vector<wire::Record> got;
        wire::Record r;
        while (wire::ReceiveRecord(guard, r) == wire::Received::Record) {
            got.push_back(r);
        }
        return got;
    }
};

int OpenDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        n += fcntl(fd, F_GETFD) != -1;
    }
    return n;
}

// Keys and buttons that come while a try is judged are thrown away; what the guard says of the
// try, its tally and its refusals are kept; the rest is the host's.
TEST(GuardLink, ATryWaitsForItsVerdictAndKeepsWhatCameMeanwhile) {
    Pair p;
    host::guarded::GuardLink link(p.saver, false);
    p.Say(K::Key, 0, "", 38);
    p.Say(K::Button, 0, "", 1);
    p.Say(K::Motion);
    p.Say(K::Tally, 1767225600, "", 3);
    p.Say(K::Refused);
    p.Say(K::Question, wire::Echo, "Verification code:");
    p.Say(K::Verdict, std::uint32_t(wire::Verdict::Wrong));
    p.Say(K::Motion);
    std::vector<K> taken;
    auto take = [&](const wire::Record& r, int) { taken.push_back(r.kind); };
    win16::HostVerdict v = link.Judge("hunter2", take);
    EXPECT_EQ(v.kind, win16::HostVerdict::Kind::Wrong);
    EXPECT_EQ(v.waitMs, 2000u);
    EXPECT_EQ(taken, std::vector<K>{K::Motion}) << "the record after the verdict waits";
    EXPECT_EQ(link.Tally().failures, 3);
    EXPECT_EQ(link.Tally().lastAt, 1767225600);
    EXPECT_EQ(link.Refused(), 1u);
    win16::HostLockNews news;
    ASSERT_TRUE(link.TakeNews(news));
    EXPECT_EQ(news.kind, win16::HostLockNews::Kind::Question);
    EXPECT_TRUE(news.echo);
    EXPECT_EQ(news.text, "Verification code:");
    EXPECT_FALSE(link.TakeNews(news));
    std::vector<wire::Record> said = p.Heard();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0].kind, K::Try);
    EXPECT_EQ(std::string(said[0].text, said[0].length), "hunter2");
    link.ReadAll(take);
    EXPECT_EQ(taken, (std::vector<K>{K::Motion, K::Motion}));
}

// A key the guard threw away wakes the login prompt (the host takes the refusal), never the
// stored password's; both remember how long the guard takes no keys.
TEST(GuardLink, ARefusalWakesOnlyTheLoginPromptAndSaysHowLongTheWaitLasts) {
    for (bool login : {true, false}) {
        Pair p;
        host::guarded::GuardLink link(p.saver, false);
        wire::Record settings;
        settings.kind = K::Settings;
        settings.value = wire::Protected | (login ? wire::Login : 0u);
        settings.length = login ? 4 : 0;
        std::memcpy(settings.text, "jorg", settings.length);
        link.TakeSettings(settings);
        EXPECT_EQ(link.WaitLeft(), 0u);
        p.Say(K::Refused); // its wait: 2000 ms
        std::vector<K> taken;
        link.ReadAll([&](const wire::Record& r, int) { taken.push_back(r.kind); });
        EXPECT_EQ(taken, login ? std::vector<K>{K::Refused} : std::vector<K>{}) << login;
        EXPECT_EQ(link.Refused(), 1u);
        EXPECT_GT(link.WaitLeft(), 0u);
        EXPECT_LE(link.WaitLeft(), 2000u);
    }
}

TEST(GuardLink, AGuardThatGoesDuringATryIsAWrongTry) {
    Pair p;
    host::guarded::GuardLink link(p.saver, false);
    std::thread guard([&] {
        pollfd w{p.guard, POLLIN, 0};
        poll(&w, 1, 10000);
        close(p.guard);
        p.guard = -1;
    });
    win16::HostVerdict v = link.Judge("hunter2", [](const wire::Record&, int) {});
    guard.join();
    EXPECT_EQ(v.kind, win16::HostVerdict::Kind::Wrong);
    EXPECT_TRUE(link.Gone());
}

// The login prompt's try runs on: every word of it is news, a verdict even past the bound.
TEST(GuardLink, NewsOfATryIsBoundedButItsVerdictAlwaysComes) {
    Pair p;
    host::guarded::GuardLink link(p.saver, false);
    EXPECT_TRUE(link.BeginTry("hunter2"));
    for (int i = 0; i < 70; ++i) {
        p.Say(K::Message, i % 2 ? wire::Error : wire::Info, "Account locked");
    }
    p.Say(K::Verdict, std::uint32_t(wire::Verdict::Right));
    link.ReadAll([](const wire::Record& r, int) { ADD_FAILURE() << int(r.kind); });
    std::vector<win16::HostLockNews::Kind> kinds;
    win16::HostLockNews news;
    while (link.TakeNews(news)) {
        kinds.push_back(news.kind);
    }
    ASSERT_EQ(kinds.size(), 65u);
    EXPECT_EQ(kinds[0], win16::HostLockNews::Kind::Info);
    EXPECT_EQ(kinds[1], win16::HostLockNews::Kind::Error);
    EXPECT_EQ(kinds.back(), win16::HostLockNews::Kind::Verdict);
    EXPECT_EQ(news.verdict.kind, win16::HostVerdict::Kind::Right);
    EXPECT_TRUE(link.Answer("123456", true));
    std::vector<wire::Record> said = p.Heard();
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said.back().kind, K::Reply);
    EXPECT_EQ(said.back().value, 1u) << "given up";
    EXPECT_EQ(said.back().length, 0u) << "a try given up sends nothing typed";
}

// Only an output's buffer and the keymap come with a descriptor the host keeps; any other one is
// closed, and without lent buffers (X) none arrives at all.
TEST(GuardLink, OnlyLentBuffersAndTheKeymapKeepTheirDescriptor) {
    for (bool lent : {true, false}) {
        Pair p;
        host::guarded::GuardLink link(p.saver, lent);
        int before = OpenDescriptors();
        for (K kind : {K::Output, K::Keymap, K::Motion, K::Verdict}) {
            wire::Record r;
            r.kind = kind;
            int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            ASSERT_TRUE(wire::SendRecordWith(p.guard, r, fd));
            close(fd);
        }
        std::vector<int> kept;
        link.ReadAll([&](const wire::Record&, int fd) { kept.push_back(fd); });
        ASSERT_EQ(kept.size(), 3u) << lent;
        EXPECT_EQ(kept[0] >= 0, lent);
        EXPECT_EQ(kept[1] >= 0, lent);
        EXPECT_EQ(kept[2], -1);
        for (int fd : {kept[0], kept[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        EXPECT_EQ(OpenDescriptors(), before) << lent << ": nothing else is left open";
    }
}

TEST(GuardLink, PointerRecordsBecomeTheProgramsButtons) {
    struct Case {
        K kind;
        std::uint32_t code;
        bool taken;
        int button;
    } cases[] = {{K::Motion, 0, true, 0}, {K::Button, 1, true, 0},  {K::Button, 3, true, 1},
                 {K::Button, 2, true, 2}, {K::Button, 4, false, 0}, {K::Button, 257, false, 0},
                 {K::Key, 1, false, 0}};
    for (const Case& c : cases) {
        wire::Record r;
        r.kind = c.kind;
        r.code = c.code;
        r.pressed = 1;
        r.x = 12;
        r.y = -3;
        win16::HostEvent e;
        ASSERT_EQ(host::guarded::PointerEventOf(r, e), c.taken) << int(c.kind) << " " << c.code;
        if (c.taken) {
            EXPECT_EQ(e.x, 12);
            EXPECT_EQ(e.y, -3);
            if (c.kind == K::Button) {
                EXPECT_EQ(e.button, c.button);
                EXPECT_EQ(e.kind, win16::HostEvent::Kind::ButtonDown);
            }
        }
    }
}

} // namespace
