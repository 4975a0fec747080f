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
#include <vector>

namespace {

using guard::LoginCheck;
using guard::LoginCheckLimitMs;
using guard::Says;
using Step = LoginCheck::Step;

// What the checks below compare with; each child has its own copy.
std::string expected;

// The password, as the first hidden question of a module gets it.
std::string Password(guard::Talk& talk) {
    guard::Reply reply = {};
    return talk.Exchange(Says::HiddenQuestion, "Password: ", reply) ? reply : "(no answer)";
}

bool Matches(const char*, guard::Talk& talk) {
    return Password(talk) == expected;
}

bool NamesTheUser(const char* user, guard::Talk&) {
    return expected == user;
}

bool Anything(const char*, guard::Talk&) {
    return true;
}

// A crash of the child's own, as the kernel would deliver it, whatever handler a sanitizer set.
bool Crashes(const char*, guard::Talk&) {
    std::signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    return true;
}

bool EndsWithoutAWord(const char*, guard::Talk&) {
    _exit(0);
}

bool Hangs(const char*, guard::Talk&) {
    for (;;) {
        pause();
    }
}

// A descriptor carries no path, so the device is recognised by its number, together with its being
// a character device.
bool IsNull(int fd) {
    struct stat st, null;
    return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev &&
           S_ISCHR(st.st_mode);
}

// Standard input and output on /dev/null, standard error, the conversation as 3 (closed in any
// program a module runs), and nothing else; in a process group of its own.
bool HoldsOnlyItsPipe(const char*, guard::Talk&) {
    for (int fd = 4; fd < 4096; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) {
            return false;
        }
    }
    return IsNull(0) && IsNull(1) && fcntl(2, F_GETFD) >= 0 && fcntl(3, F_GETFD) == FD_CLOEXEC &&
           getpgrp() == getpid();
}

// Waits, up to a minute, for the child to say something or end.
Step Settled(LoginCheck& check, std::uint32_t now, wire::Record& said) {
    for (int turn = 0; turn < 600; ++turn) {
        if (Step step = check.Next(now, said); step != Step::Nothing) {
            return step;
        }
        pollfd p{check.Descriptor(), POLLIN, 0};
        poll(&p, 1, 100);
    }
    return Step::Nothing;
}

// The verdict, past whatever the child says on the way: a real PAM stack may say a word, and a
// question finds nobody to answer it.
std::optional<bool> Settled(LoginCheck& check, std::uint32_t now) {
    wire::Record said;
    Step step;
    while ((step = Settled(check, now, said)) == Step::Said) {
        check.Answer("", 0, true, now);
    }
    if (step == Step::Right || step == Step::Wrong) {
        return step == Step::Right;
    }
    return std::nullopt;
}

// Counts the children of the calling thread as Linux lists them in /proc. If the list cannot be
// opened the count is 0, which fails a test that expects 1.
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
    // With WNOHANG a running child gives 0 and a dead one not yet reaped gives its pid; only when
    // there is none of either kind does the call fail with ECHILD.
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(LoginCheck, AnswersRightOnlyOnTheChildsOwnWordOfSuccess) {
    std::string longest;
    // Each round adds two bytes, so 127 rounds make 254 and the mark after them makes 255.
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
        // Has to be set before Start, because the child compares with the copy it gets when it is
        // created.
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
    // Both ends stay open until the verdict is in, so that the child has something to inherit and
    // get rid of.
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
    wire::Record said;
    for (std::uint32_t start : {1000u, 0xFFFFF000u}) {
        LoginCheck check(Hangs);
        ASSERT_TRUE(check.Start("user", "x", 1, start));
        EXPECT_EQ(check.Next(start, said), Step::Nothing);
        EXPECT_EQ(check.Next(start + LoginCheckLimitMs - 1, said), Step::Nothing);
        EXPECT_TRUE(check.Running());
        EXPECT_EQ(check.Next(start + LoginCheckLimitMs, said), Step::Wrong);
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

// One exchange of a module's conversation: what it says, and the answer it wants (or, for
// the person's side, gives); "" for a message.
struct Exchange {
    Says style;
    std::string text, answer;
};

// The module of the table below, in the child: says each line in turn and wants each answer.
std::vector<Exchange> script;

bool FollowsTheScript(const char*, guard::Talk& talk) {
    for (const Exchange& e : script) {
        guard::Reply reply = {};
        if (!talk.Exchange(e.style, e.text.c_str(), reply) || reply != e.answer) {
            return false;
        }
    }
    return true;
}

std::string Shown(const wire::Record& r) {
    std::string kind = r.kind == wire::RecordKind::Question
                           ? (r.value ? "ask echo " : "ask hidden ")
                       : r.value ? "error "
                                 : "info ";
    return kind + std::string(r.text, r.length);
}

// A message-sequence table: the typed password answers the first hidden question and nothing
// of it goes to the person; every other question and message goes to the person in turn, and
// each answer back into the same transaction.
TEST(LoginCheck, EveryFurtherQuestionAndMessageGoesToThePersonAndBack) {
    const std::string pw = "Gr\xC3\xBC\xC3\x9F"
                           "e";
    constexpr auto H = Says::HiddenQuestion, E = Says::EchoQuestion, I = Says::Info,
                   X = Says::Error;
    struct Case {
        const char* name;
        std::vector<Exchange> module;
        std::vector<std::string> person; // what the person sees, then the answer to a question
        std::vector<std::string> answers;
        bool right;
    };
    const Case cases[] = {
        {"the password alone", {{H, "Password: ", pw}}, {}, {}, true},
        {"a code shown as typed",
         {{H, "Password: ", pw}, {E, "Verification code: ", "123456"}},
         {"ask echo Verification code: "},
         {"123456"},
         true},
        {"a code hidden",
         {{H, "Password: ", pw}, {H, "One-time password: ", "k9 x"}},
         {"ask hidden One-time password: "},
         {"k9 x"},
         true},
        {"a wrong code",
         {{H, "Password: ", pw}, {E, "Code: ", "1"}},
         {"ask echo Code: "},
         {"2"},
         false},
        {"messages around the password",
         {{I, "Welcome", ""}, {H, "Password: ", pw}, {X, "Account locked for 40 s", ""}},
         {"info Welcome", "error Account locked for 40 s"},
         {},
         true},
        {"a name asked before the password",
         {{E, "login: ", "j\xC3\xB6rg"}, {H, "Password: ", pw}},
         {"ask echo login: "},
         {"j\xC3\xB6rg"},
         true},
        {"the try given up at a question",
         {{H, "Password: ", pw}, {E, "Code: ", "1"}},
         {"ask echo Code: "},
         {"(gave up)"},
         false},
    };
    for (const Case& c : cases) {
        script = c.module;
        LoginCheck check(FollowsTheScript);
        ASSERT_TRUE(check.Start("user", pw.data(), pw.size(), 0)) << c.name;
        std::vector<std::string> seen;
        std::size_t answered = 0;
        wire::Record said;
        Step step;
        while ((step = Settled(check, 0, said)) == Step::Said) {
            seen.push_back(Shown(said));
            if (said.kind == wire::RecordKind::Question && answered < c.answers.size()) {
                EXPECT_TRUE(check.Awaiting()) << c.name;
                const std::string& a = c.answers[answered++];
                check.Answer(a.data(), a.size(), a == "(gave up)", 0);
                EXPECT_FALSE(check.Awaiting()) << c.name;
            }
        }
        EXPECT_EQ(seen, c.person) << c.name;
        EXPECT_EQ(step, c.right ? Step::Right : Step::Wrong) << c.name;
        EXPECT_TRUE(NoChildLeft()) << c.name;
    }
}

// A question has a minute for its answer, and PAM its usual time again after the answer.
TEST(LoginCheck, AQuestionWaitsAMinuteForItsAnswer) {
    script = {{Says::HiddenQuestion, "Password: ", "x"},
              {Says::EchoQuestion, "Code: ", "1"},
              {Says::EchoQuestion, "Again: ", "1"}};
    for (bool answer : {false, true}) {
        LoginCheck check(FollowsTheScript);
        ASSERT_TRUE(check.Start("user", "x", 1, 0));
        wire::Record said;
        ASSERT_EQ(Settled(check, 5000, said), Step::Said);
        EXPECT_EQ(check.Next(5000 + guard::QuestionLimitMs - 1, said), Step::Nothing);
        if (!answer) {
            EXPECT_EQ(check.Next(5000 + guard::QuestionLimitMs, said), Step::Wrong);
            continue;
        }
        check.Answer("1", 1, false, 70000);
        ASSERT_EQ(Settled(check, 70000, said), Step::Said) << "the second question";
        check.Answer("1", 1, false, 80000);
        EXPECT_EQ(Settled(check, 80000, said), Step::Right);
    }
    EXPECT_TRUE(NoChildLeft());
}

// What a module's forked child writes its number to.
std::string leftBehind;

// A module that leaves a child behind, holding the conversation, and fails.
bool ForksAChildThatStays(const char*, guard::Talk&) {
    pid_t child = fork();
    if (child == 0) {
        for (;;) {
            pause();
        }
    }
    std::FILE* f = std::fopen(leftBehind.c_str(), "w");
    std::fprintf(f, "%d\n", int(child));
    std::fclose(f);
    return false;
}

bool Gone(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        return true;
    }
    char state = 0;
    int ignored = std::fscanf(f, "%*d %*s %c", &state);
    std::fclose(f);
    return ignored != 1 || state == 'Z'; // killed, and not yet reaped by whoever adopted it
}

TEST(LoginCheck, EndsWithItsChildAndKillsWhatItLeftInItsGroup) {
    char folder[] = "/tmp/dintels-check-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    leftBehind = std::string(folder) + "/pid";
    LoginCheck check(ForksAChildThatStays);
    ASSERT_TRUE(check.Start("user", "x", 1, 0));
    EXPECT_EQ(Settled(check, 0), std::optional(false)) << "judged before the usual limit";
    int pid = 0;
    std::FILE* f = std::fopen(leftBehind.c_str(), "r");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fscanf(f, "%d", &pid), 1);
    std::fclose(f);
    for (int i = 0; i < 100 && !Gone(pid); ++i) {
        poll(nullptr, 0, 20);
    }
    EXPECT_TRUE(Gone(pid)) << "the module's child outlived the check";
    std::remove(leftBehind.c_str());
    rmdir(folder);
}

TEST(LoginCheck, PamRefusesAWrongPasswordAndAnUnknownUser) {
    const passwd* me = getpwuid(getuid());
    ASSERT_TRUE(me);
    LoginCheck wrong, unknown; // side by side: PAM makes each failure wait a while
    ASSERT_TRUE(wrong.Start(me->pw_name, "surely not the password", 23, 0));
    ASSERT_TRUE(unknown.Start("no-such-user-of-dintels", "x", 1, 0));
    // The clock passed in stays at 0, so PAM's delay after a failure cannot use up the time limit.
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
