// The guard's verdicts: the stored password compared exactly, the login password through its
// checks, and the back-off after wrong tries, which both share.
#include "guard/judge.h"
#include "password/scramble.h"

#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>

namespace {

using guard::Judge;
using wire::Verdict;

std::string Stored(const char* password) {
    char text[21] = {};
    std::strncpy(text, password, 20);
    password::ScramblePassword(text);
    return text;
}

bool IsGruesse(const char*, const char* password) {
    return std::strcmp(password, "Gr\xC3\xBC\xC3\x9F"
                                 "e") == 0;
}

bool Hangs(const char*, const char*) {
    for (;;) {
    }
}

// The verdict of the check that Try began, once its child has answered.
std::optional<Verdict> Collected(Judge& judge, std::uint32_t now, std::uint32_t& waitMs) {
    pollfd p{judge.Descriptor(), POLLIN, 0};
    poll(&p, 1, 60000);
    return judge.Collect(now, waitMs);
}

TEST(Judge, BacksOffTwoSecondsThenDoublingFromTheFifthFailureToAMinute) {
    const std::pair<int, std::uint32_t> cases[] = {{1, 2000},  {4, 2000},  {5, 4000},  {6, 8000},
                                                   {8, 32000}, {9, 60000}, {40, 60000}};
    for (auto [failures, wait] : cases) {
        EXPECT_EQ(guard::BackOffMs(failures), wait) << failures;
    }
}

TEST(Judge, TheStoredPasswordIsComparedScrambledByteForByte) {
    std::string stored = Stored("Hunter42");
    const std::pair<const char*, bool> cases[] = {
        {"Hunter42", true}, {"HUNTER42", true}, {"Hunter43", false}, {"Hunter4", false}};
    for (auto [typed, right] : cases) {
        EXPECT_EQ(guard::StoredPasswordMatches(typed, std::strlen(typed), stored.c_str()), right)
            << typed;
    }
    EXPECT_FALSE(guard::StoredPasswordMatches("Hunter42\0x", 10, stored.c_str()));
}

TEST(Judge, AfterAWrongTryNothingIsJudgedUntilItsWaitIsOver) {
    Judge judge(Stored("pw").c_str());
    std::uint32_t wait = 0;
    EXPECT_EQ(judge.Try("no", 2, 1000, wait), Verdict::Wrong);
    EXPECT_EQ(wait, 2000u);
    EXPECT_TRUE(judge.Waiting(2999));
    EXPECT_EQ(judge.Try("pw", 2, 2999, wait), Verdict::Later);
    EXPECT_EQ(wait, 1u);
    EXPECT_FALSE(judge.Waiting(3000));
    EXPECT_EQ(judge.Try("pw", 2, 3000, wait), Verdict::Right);
    EXPECT_EQ(judge.Failures(), 1);
    EXPECT_EQ(judge.Descriptor(), -1) << "the stored password needs no check";
}

TEST(Judge, ALoginPasswordsVerdictComesFromItsCheck) {
    const std::string right = "Gr\xC3\xBC\xC3\x9F"
                              "e";
    Judge judge("", "j\xC3\xB6rg", IsGruesse);
    std::uint32_t wait = 0;
    EXPECT_EQ(judge.Try("grüße", 7, 1000, wait), std::nullopt) << "being checked";
    EXPECT_TRUE(judge.Waiting(1000)) << "presses are thrown away meanwhile";
    EXPECT_EQ(judge.Try(right.data(), right.size(), 1000, wait), Verdict::Later);
    EXPECT_EQ(Collected(judge, 1500, wait), Verdict::Wrong);
    EXPECT_EQ(wait, 2000u);
    EXPECT_EQ(judge.Try(right.data(), right.size(), 3499, wait), Verdict::Later);
    EXPECT_EQ(judge.Try(right.data(), right.size(), 3500, wait), std::nullopt);
    EXPECT_EQ(Collected(judge, 3600, wait), Verdict::Right);
    EXPECT_EQ(judge.Failures(), 1);
    EXPECT_FALSE(judge.Waiting(3600));
}

TEST(Judge, ALoginCheckThatOverrunsItsTimeIsAWrongTry) {
    Judge judge("", "user", Hangs);
    std::uint32_t wait = 0;
    EXPECT_EQ(judge.Try("x", 1, 0, wait), std::nullopt);
    EXPECT_EQ(judge.Collect(guard::LoginCheckLimitMs - 1, wait), std::nullopt);
    EXPECT_EQ(judge.Collect(guard::LoginCheckLimitMs, wait), Verdict::Wrong);
    EXPECT_EQ(judge.Failures(), 1);
    EXPECT_EQ(judge.Descriptor(), -1);
}

} // namespace
