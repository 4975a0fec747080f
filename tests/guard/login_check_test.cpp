// The login password's check in a child of its own: what reaches it, what it keeps open, and
// every way it can end.
#include "guard/login_check.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using guard::LoginCheck;
using guard::LoginCheckLimitMs;

// What the checks below compare with; each child has its own copy.
std::string expected;

bool Matches(const char*, const char* password) {
    return expected == password;
}

bool NamesTheUser(const char* user, const char*) {
    return expected == user;
}

bool Anything(const char*, const char*) {
    return true;
}

// A crash of the child's own, as the kernel would deliver it, whatever handler a sanitizer set.
bool Crashes(const char*, const char*) {
    std::signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    return true;
}

bool EndsWithoutAWord(const char*, const char*) {
    _exit(0);
}

bool Hangs(const char*, const char*) {
    for (;;) {
        pause();
    }
}

bool IsNull(int fd) {
    struct stat st, null;
    return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev &&
           S_ISCHR(st.st_mode);
}

// Standard input and output on /dev/null, standard error, the answer's pipe as 3 (closed in
// any program a module runs), and nothing else.
bool HoldsOnlyItsPipe(const char*, const char*) {
    for (int fd = 4; fd < 4096; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) {
            return false;
        }
    }
    return IsNull(0) && IsNull(1) && fcntl(2, F_GETFD) >= 0 && fcntl(3, F_GETFD) == FD_CLOEXEC;
}

// Waits, without a limit of its own, for the child to answer or end.
std::optional<bool> Settled(LoginCheck& check, std::uint32_t now) {
    pollfd p{check.Descriptor(), POLLIN, 0};
    poll(&p, 1, 60000);
    return check.Result(now);
}

std::size_t Children() {
    std::FILE* f =
        std::fopen(("/proc/self/task/" + std::to_string(gettid()) + "/children").c_str(), "r");
    std::size_t count = 0;
    for (int pid; f && std::fscanf(f, "%d", &pid) == 1;) {
        ++count;
    }
    if (f) {
        std::fclose(f);
    }
    return count;
}

bool NoChildLeft() {
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(LoginCheck, AnswersRightOnlyOnTheChildsOwnWordOfSuccess) {
    std::string longest;
    for (int i = 0; i < 127; ++i) {
        longest += "\xC3\xBC";
    }
    longest += "!"; // 255 bytes
    struct Case {
        const char* name;
        guard::Authenticate authenticate;
        std::string expected, typed;
        bool right;
    };
    const Case cases[] = {
        {"the password", Matches,
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         true},
        {"another one", Matches,
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "gr\xC3\xBC\xC3\x9F"
         "e",
         false},
        {"255 bytes of UTF-8", Matches, longest, longest, true},
        {"empty", Matches, "", "", true},
        {"a zero byte inside", Anything, "", std::string("ab\0cd", 5), false},
        {"longer than a record holds", Anything, "", std::string(1025, 'x'), false},
        {"a crash", Crashes, "", "x", false},
        {"an end without a word", EndsWithoutAWord, "", "x", false},
        {"the user it is given", NamesTheUser, "j\xC3\xB6rg", "x", true},
    };
    for (const Case& c : cases) {
        expected = c.expected;
        LoginCheck check(c.authenticate);
        ASSERT_TRUE(check.Start("j\xC3\xB6rg", c.typed.data(), c.typed.size(), 1000)) << c.name;
        EXPECT_TRUE(check.Running());
        EXPECT_EQ(Settled(check, 1000), std::optional(c.right)) << c.name;
        EXPECT_FALSE(check.Running()) << c.name;
        EXPECT_EQ(check.Descriptor(), -1) << c.name;
        EXPECT_TRUE(NoChildLeft()) << c.name;
    }
}

TEST(LoginCheck, TheChildHoldsNothingOfOursButThePipeOfItsAnswer) {
    int extra[2];
    ASSERT_EQ(pipe(extra), 0);
    int zero = open("/dev/zero", O_RDONLY); // opened without close-on-exec, as a careless guard
    LoginCheck check(HoldsOnlyItsPipe);
    ASSERT_TRUE(check.Start("user", "x", 1, 0));
    EXPECT_EQ(Settled(check, 0), std::optional(true));
    close(extra[0]);
    close(extra[1]);
    close(zero);
}

TEST(LoginCheck, AHangPastTheLimitIsKilledAndAWrongTryAcrossTheClocksWrap) {
    for (std::uint32_t start : {1000u, 0xFFFFF000u}) {
        LoginCheck check(Hangs);
        ASSERT_TRUE(check.Start("user", "x", 1, start));
        EXPECT_EQ(check.Result(start), std::nullopt);
        EXPECT_EQ(check.Result(start + LoginCheckLimitMs - 1), std::nullopt);
        EXPECT_TRUE(check.Running());
        EXPECT_EQ(check.Result(start + LoginCheckLimitMs), std::optional(false));
        EXPECT_TRUE(NoChildLeft()) << "killed and reaped";
    }
    {
        LoginCheck check(Hangs);
        ASSERT_TRUE(check.Start("user", "x", 1, 0));
        ASSERT_TRUE(check.Start("user", "x", 1, 0));
        EXPECT_EQ(Children(), 1u) << "a new check ends the one before";
    }
    EXPECT_TRUE(NoChildLeft()) << "and the end of the guard ends the last";
}

TEST(LoginCheck, PamRefusesAWrongPasswordAndAnUnknownUser) {
    const passwd* me = getpwuid(getuid());
    ASSERT_TRUE(me);
    LoginCheck wrong, unknown; // side by side: PAM makes each failure wait a while
    ASSERT_TRUE(wrong.Start(me->pw_name, "surely not the password", 23, 0));
    ASSERT_TRUE(unknown.Start("no-such-user-of-dintels", "x", 1, 0));
    EXPECT_EQ(Settled(wrong, 0), std::optional(false));
    EXPECT_EQ(Settled(unknown, 0), std::optional(false));
}

TEST(LoginCheck, APamTransactionCanBeginForTheUserWhoRunsUs) {
    char user[guard::UserNameMax] = {};
    char reason[300] = {};
    ASSERT_TRUE(guard::LoginCanBegin(user, reason, sizeof reason)) << reason;
    EXPECT_STREQ(user, getpwuid(getuid())->pw_name);
    EXPECT_TRUE(NoChildLeft());
}

} // namespace
