// The guard's verdicts: only the right password, whatever its letter case, and a wait after
// every wrong one that grows from the fifth on.
#include "guard/judge.h"
#include "password/password_check.h"
#include "password/scramble.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

std::string Stored(std::string password) {
    password::ScramblePassword(password.data());
    return password;
}

bool IsGruesse(const char*, guard::Talk& talk) {
    guard::Reply password = {};
    return talk.Exchange(guard::Says::HiddenQuestion, "Password: ", password) &&
           std::strcmp(password, "Gr\xC3\xBC\xC3\x9F"
                                 "e") == 0;
}

// Asks for a code after the password, and takes "42".
bool AsksACode(const char*, guard::Talk& talk) {
    guard::Reply password = {}, code = {};
    return talk.Exchange(guard::Says::HiddenQuestion, "Password: ", password) &&
           talk.Exchange(guard::Says::EchoQuestion, "Code: ", code) && std::strcmp(code, "42") == 0;
}

// A loop with no side effect may be assumed to end and compiled away: this one waits.
bool Hangs(const char*, guard::Talk&) {
    for (;;) {
        pause();
    }
}

// What the check that Try began says first: its verdict, or a question or message.
wire::Record Said(guard::Judge& judge, std::uint32_t now) {
    wire::Record out;
    for (int turn = 0; turn < 600 && !judge.Collect(now, out); ++turn) {
        pollfd p{judge.Descriptor(), POLLIN, 0};
        poll(&p, 1, 100);
    }
    return out;
}

std::optional<wire::Verdict> Collected(guard::Judge& judge, std::uint32_t now,
                                       std::uint32_t& waitMs) {
    wire::Record out = Said(judge, now);
    if (out.kind != wire::RecordKind::Verdict) {
        return std::nullopt;
    }
    waitMs = out.waitMs;
    return wire::Verdict(out.value);
}

// A bracket or a space mixes to the byte a letter would, so only the check kept beside a
// password set here tells "h]nter42" from "Hunter42"; one stored by another program without a
// check still lets it through. Letter case never counts.
TEST(Judge, OnlyThePasswordItselfInAnyLetterCase) {
    struct Case {
        const char* set;
        const char* typed;
        bool right;          // with the check
        bool rightUnchecked; // with the stored form alone
    };
    const Case cases[] = {
        {"Hunter42", "Hunter42", true, true},
        {"Hunter42", "HUNTER42", true, true},
        {"Hunter42", "hunter42", true, true},
        {"Hunter42", "h]nter42", false, true},
        {"Hunter42", "Hunter4", false, false},
        {"Hunter42", "Hunter42 ", false, false},
        {"password", "pa[sword", false, true},
        {"password", "PASSWORD", true, true},
        {"letmein1", "LETM# N1", false, false}, // the stored forms differ in letter case only
        {"letmein1", "LetMeIn1", true, true},
        {"Letmein 7", "LETMEIN 7", true, true},
        {"Letmein 7", "Letmein)7", false, true},
        {"", "", true, true},
        {"", "x", false, false},
        {"\xE9t\xE9", "\xC9T\xC9", true, true},
        {"twenty characters!!", "TWENTY CHARACTERS!!", true, true},
    };
    for (const Case& c : cases) {
        std::string stored = Stored(c.set);
        std::string check = password::MakePasswordCheck(c.set, stored.c_str());
        std::size_t n = std::strlen(c.typed);
        EXPECT_EQ(guard::StoredPasswordMatches(c.typed, n, stored.c_str(), check.c_str()), c.right)
            << c.set << " / " << c.typed;
        EXPECT_EQ(guard::StoredPasswordMatches(c.typed, n, stored.c_str()), c.rightUnchecked)
            << c.set << " / " << c.typed << " without a check";
    }
}

// A check made for a password stored before, or one that is not a check, leaves the stored
// form alone to decide: another program may have stored a new password since.
TEST(Judge, AStaleOrMalformedCheckIsPassedOver) {
    std::string old = Stored("Hunter42"), now = Stored("Other1");
    std::string stale = password::MakePasswordCheck("Hunter42", old.c_str());
    for (std::string check : {stale, std::string("garbage"), stale.substr(0, 40), std::string()}) {
        EXPECT_TRUE(guard::StoredPasswordMatches("other1", 6, now.c_str(), check.c_str()));
    }
    std::string fresh = password::MakePasswordCheck("Hunter42", old.c_str());
    EXPECT_NE(fresh, stale) << "each check has a salt of its own";
}

TEST(Judge, Sha256OfTheStandardTexts) {
    auto hex = [](const std::string& text) {
        auto d = password::Sha256(text.data(), text.size());
        std::string out;
        for (auto b : d) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            out += two;
        }
        return out;
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(std::string(1000, 'a')).substr(0, 16), "41edece42d63e8d9");
}

TEST(Judge, TextTheFieldCannotHoldIsNeverRight) {
    std::string stored = Stored("abc");
    EXPECT_FALSE(guard::StoredPasswordMatches("abc\0", 4, stored.c_str())) << "a zero inside";
    std::string longer(21, 'a');
    std::string stored20 = Stored(std::string(20, 'a'));
    EXPECT_FALSE(guard::StoredPasswordMatches(longer.c_str(), longer.size(), stored20.c_str()));
    EXPECT_TRUE(guard::StoredPasswordMatches(longer.c_str(), 20, stored20.c_str()));
}

TEST(Judge, TheWaitDoublesFromTheFifthFailureUpToAMinute) {
    const std::uint32_t waits[] = {2000, 2000, 2000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int failures = 1; failures <= 10; ++failures) {
        EXPECT_EQ(guard::BackOffMs(failures), waits[failures - 1]) << failures;
    }
    EXPECT_EQ(guard::BackOffMs(1000000), 60000u);
}

// While the wait lasts nothing is judged, not even the right password; the clock may wrap.
TEST(Judge, NothingIsJudgedDuringTheWaitAcrossTheClocksWrap) {
    for (std::uint32_t start : {1000u, 0xFFFFF000u}) {
        std::string stored = Stored("Secret");
        guard::Judge judge(stored.c_str(), "");
        std::uint32_t wait = 0;
        EXPECT_EQ(judge.Try("wrong", 5, start, wait), wire::Verdict::Wrong);
        EXPECT_EQ(wait, 2000u);
        EXPECT_TRUE(judge.Waiting(start + 1999));
        EXPECT_EQ(judge.Try("secret", 6, start + 500, wait), wire::Verdict::Later);
        EXPECT_EQ(wait, 1500u);
        EXPECT_EQ(judge.Failures(), 1);
        EXPECT_FALSE(judge.Waiting(start + 2000));
        EXPECT_EQ(judge.Try("secret", 6, start + 2000, wait), wire::Verdict::Right);
    }
}

// What is pressed after a wrong try, or while a login password is checked, never reaches the
// saver until a try may be judged again; releases and moves always do.
TEST(Judge, PressesDuringTheWaitAreThrownAway) {
    using K = wire::RecordKind;
    const struct {
        K kind;
        std::uint8_t pressed;
        bool dropped; // while waiting
    } inputs[] = {
        {K::Key, 1, true},     {K::Button, 1, true},  {K::Key, 0, false},
        {K::Button, 0, false}, {K::Motion, 0, false},
    };
    auto dropped = [&](const guard::Judge& judge, std::uint32_t now, std::size_t i) {
        wire::Record r;
        r.kind = inputs[i].kind;
        r.pressed = inputs[i].pressed;
        r.code = 38;
        return judge.Drops(r, now);
    };
    std::string stored = Stored("Secret");
    guard::Judge judge(stored.c_str(), "");
    guard::Judge checking("", "", "user", Hangs);
    std::uint32_t wait = 0;
    ASSERT_EQ(checking.Try("x", 1, 0, wait), std::nullopt);
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        EXPECT_FALSE(dropped(judge, 0, i)) << i << " before any try";
    }
    ASSERT_EQ(judge.Try("wrong", 5, 1000, wait), wire::Verdict::Wrong);
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        for (std::uint32_t now : {1000u, 2999u}) {
            EXPECT_EQ(dropped(judge, now, i), inputs[i].dropped) << i << " at " << now;
        }
        EXPECT_FALSE(dropped(judge, 3000, i)) << i << " once the wait is over";
        EXPECT_EQ(dropped(checking, 10, i), inputs[i].dropped) << i << " while a check runs";
    }
}

TEST(Judge, EachFailureWaitsLongerAndIsCounted) {
    std::string stored = Stored("Secret");
    guard::Judge judge(stored.c_str(), "");
    std::uint32_t now = 0, wait = 0;
    for (int failure = 1; failure <= 9; ++failure) {
        ASSERT_EQ(judge.Try("guess", 5, now, wait), wire::Verdict::Wrong);
        EXPECT_EQ(wait, guard::BackOffMs(failure));
        now += wait;
    }
    EXPECT_EQ(judge.Failures(), 9);
    EXPECT_EQ(judge.Try("SECRET", 6, now, wait), wire::Verdict::Right);
}

TEST(Judge, ALoginPasswordsVerdictComesFromItsCheck) {
    const std::string right = "Gr\xC3\xBC\xC3\x9F"
                              "e";
    guard::Judge judge("", "", "j\xC3\xB6rg", IsGruesse);
    std::uint32_t wait = 0;
    EXPECT_EQ(judge.Try("grüße", 7, 1000, wait), std::nullopt) << "being checked";
    EXPECT_TRUE(judge.Waiting(1000)) << "presses are thrown away meanwhile";
    EXPECT_EQ(judge.Try(right.data(), right.size(), 1000, wait), wire::Verdict::Later);
    EXPECT_EQ(Collected(judge, 1500, wait), wire::Verdict::Wrong);
    EXPECT_EQ(wait, 2000u);
    EXPECT_EQ(judge.Try(right.data(), right.size(), 3499, wait), wire::Verdict::Later);
    EXPECT_EQ(judge.Try(right.data(), right.size(), 3500, wait), std::nullopt);
    EXPECT_EQ(Collected(judge, 3600, wait), wire::Verdict::Right);
    EXPECT_EQ(judge.Failures(), 1);
    EXPECT_FALSE(judge.Waiting(3600));
    EXPECT_EQ(guard::Judge(Stored("pw").c_str(), "").Descriptor(), -1)
        << "the stored password needs no check";
}

// While a question waits for its answer keys are taken, and however many questions a
// transaction asks, it counts as one try.
TEST(Judge, AQuestionTakesKeysAndAWholeTransactionIsOneTry) {
    guard::Judge judge("", "", "user", AsksACode);
    std::uint32_t wait = 0;
    for (const char* code : {"41", "42"}) {
        ASSERT_EQ(judge.Try("pw", 2, 10000, wait), std::nullopt);
        EXPECT_TRUE(judge.Waiting(10000)) << "PAM works: keys are thrown away";
        wire::Record asked = Said(judge, 10000);
        EXPECT_EQ(asked.kind, wire::RecordKind::Question);
        EXPECT_EQ(std::string(asked.text), "Code: ");
        EXPECT_FALSE(judge.Waiting(10000)) << "the person answers: keys are taken";
        EXPECT_EQ(judge.Try("pw", 2, 10000, wait), wire::Verdict::Later) << "one try at a time";
        judge.Reply(code, 2, false, 10000);
        EXPECT_TRUE(judge.Waiting(10000));
        wire::Record verdict = Said(judge, 20000);
        EXPECT_EQ(verdict.kind, wire::RecordKind::Verdict);
        EXPECT_EQ(wire::Verdict(verdict.value),
                  code[1] == '2' ? wire::Verdict::Right : wire::Verdict::Wrong);
        EXPECT_EQ(judge.Failures(), 1);
    }
}

TEST(Judge, ALoginCheckThatOverrunsItsTimeIsAWrongTry) {
    guard::Judge judge("", "", "user", Hangs);
    std::uint32_t wait = 0;
    wire::Record out;
    EXPECT_EQ(judge.Try("x", 1, 0, wait), std::nullopt);
    EXPECT_FALSE(judge.Collect(guard::LoginCheckLimitMs - 1, out));
    ASSERT_TRUE(judge.Collect(guard::LoginCheckLimitMs, out));
    EXPECT_EQ(wire::Verdict(out.value), wire::Verdict::Wrong);
    EXPECT_EQ(judge.Failures(), 1);
    EXPECT_EQ(judge.Descriptor(), -1);
}

} // namespace
