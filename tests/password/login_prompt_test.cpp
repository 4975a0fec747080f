// The prompt of a lock by the login password: what reaches the lock, what the prompt shows as
// the lock answers, and how it ends.
#include "cli/start_values.h"
#include "framework/default_proc.h"
#include "password/login_prompt.h"
#include "password/prompt.h"
#include "platform/user/dialog.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "support/dialog_driver.h"

#include <ctime>
#include <regex>
#include <unistd.h>

namespace {

using namespace win16;
using Kind = HostVerdict::Kind;
using News = HostLockNews;

constexpr INT Field = 107, Label = 103, User = 109, Layout = 110, CapsLock = 111, Host = 113,
              Status = 114, Clock = 115;
// The literal is split because an e straight after \x9F would be read as another hex digit.
const std::string Gruesse = "Gr\xC3\xBC\xC3\x9F"
                            "e-f\xC3\xBCr-J\xC3\xB6rg";

News Verdict(Kind kind, std::uint32_t waitMs = 0) {
    News n;
    n.verdict = {kind, waitMs};
    return n;
}

News Said(News::Kind kind, const std::string& text, bool echo = false) {
    News n;
    n.kind = kind;
    n.text = text;
    n.echo = echo;
    return n;
}

class LoginPromptTest : public testing_support::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        password::Prompt = {};
        saver = MakeDefaultProcWindow();
        cli::KeepProtectionForTheLock(true); // as the saver under the lock's guard does
        host->loginUser = "j\xC3\xB6rg";
        host->judge = [this](const std::string& t) {
            return HostVerdict{t == password ? Kind::Right : Kind::Wrong,
                               t == password ? 0u : 2000u};
        };
        whenWaiting = [this] { Step(); };
        seen.clear();
    }
    HWND Prompt() {
        HWND d = dialogs::Current();
        return d && GetDlgItem(d, Field) ? d : 0;
    }
    std::string Shown(INT id) {
        char text[600] = {};
        GetDlgItemText(Prompt(), id, text, sizeof text);
        return text;
    }
    bool FieldTakesKeys() { return IsWindowEnabled(GetDlgItem(Prompt(), Field)) != FALSE; }
    bool FieldHides() {
        return (GetWindowLong(GetDlgItem(Prompt(), Field), GWL_STYLE) & LONG(ES_PASSWORD)) != 0;
    }
    // Each wait of the prompt's loop: what it shows is written down when it changes, and the
    // next action runs once its condition holds.
    void Step() {
        if (!Prompt()) {
            return;
        }
        std::string now = Shown(Label) + "|" + Shown(Status) + (FieldTakesKeys() ? "" : "|no keys");
        if (seen.empty() || seen.back() != now) {
            seen.push_back(now);
        }
        if (next < actions.size() && actions[next].first()) {
            actions[next++].second();
        }
    }
    void Then(std::function<bool()> when, std::function<void()> what) {
        actions.emplace_back(std::move(when), std::move(what));
    }
    void TypeWhenReady(const std::string& text, int finish = VK_RETURN) {
        Then([this] { return FieldTakesKeys(); },
             [this, text, finish] {
                 Type(text);
                 Key(finish);
             });
    }
    INT Wake() {
        next = 0;
        return password::CheckPasswordOnWake(saver);
    }

    HWND saver = 0;
    std::string password = Gruesse;
    std::vector<std::string> seen;
    std::vector<std::pair<std::function<bool()>, std::function<void()>>> actions;
    std::size_t next = 0;
};

TEST_F(LoginPromptTest, TheLockIsAskedAboutTheBytesAsTypedAndItsWordIsFinal) {
    struct Case {
        const char* name;
        std::string typed;
        int finish;
        INT result;
        bool asked;
    };
    std::string longest;
    for (int i = 0; i < 127; ++i) {
        longest += "\xC3\xBC"; // 254 bytes, then one more: 255
    }
    longest += "!";
    const Case cases[] = {
        {"the password", Gruesse, VK_RETURN, 1, true},
        {"another letter case",
         "gr\xC3\xBC\xC3\x9F"
         "e-f\xC3\xBCr-j\xC3\xB6rg",
         VK_RETURN, 0, true},
        {"empty", "", VK_RETURN, 0, false},
        {"Escape", Gruesse, VK_ESCAPE, 0, false},
        {"255 bytes", longest, VK_RETURN, 1, true},
    };
    for (const Case& c : cases) {
        SetUp();
        actions.clear();
        password = c.result ? c.typed : Gruesse;
        TypeWhenReady(c.typed, c.finish);
        // A wrong try leaves the prompt; Escape ends it once it takes keys again.
        Then([this, &c] { return FieldTakesKeys() && host->tries.size() == (c.asked ? 1u : 0u); },
             [this] { Key(VK_ESCAPE); });
        EXPECT_EQ(Wake(), c.result) << c.name;
        EXPECT_EQ(host->tries,
                  c.asked ? std::vector<std::string>{c.typed} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(host->beeps > 0, c.typed.empty()) << c.name << ": an empty Enter only beeps";
        EXPECT_EQ(module::LiveProcInstances(), 0);
        EXPECT_EQ(message_queue::TimerCount(), 0) << c.name;
    }
}

// After a wrong try the prompt stays: its field empty and taking nothing while the wait counts
// down, keys the lock refused meanwhile said so, and then the next try typed at once.
TEST_F(LoginPromptTest, AWrongTryKeepsThePromptWithTheWaitCountingDown) {
    host->judge = [this](const std::string& t) {
        return HostVerdict{t == password ? Kind::Right : Kind::Wrong, t == password ? 0u : 3000u};
    };
    TypeWhenReady("wrong-one");
    Then(
        [this] {
            return !FieldTakesKeys() && Shown(Status).find("2 seconds") != std::string::npos;
        },
        [this] { ++host->refused; });
    TypeWhenReady(Gruesse);
    EXPECT_EQ(Wake(), 1);
    EXPECT_EQ(host->tries, (std::vector<std::string>{"wrong-one", Gruesse}));
    const std::vector<std::string> expected = {
        "Password:|",
        "Password:|Checking...|no keys",
        "Password:|Incorrect password. Try again in 3 seconds.|no keys",
        "Password:|Incorrect password. Try again in 2 seconds.|no keys",
        "Password:|Incorrect password. Try again in 2 seconds.\nNothing typed is taken until "
        "then.|no keys",
        "Password:|Incorrect password. Try again in 1 second.\nNothing typed is taken until "
        "then.|no keys",
        "Password:|Incorrect password. Try again.",
        "Password:|Checking...|no keys",
    };
    std::vector<std::string> distinct;
    for (auto& s : seen) {
        if (distinct.empty() || distinct.back() != s) {
            distinct.push_back(s);
        }
    }
    EXPECT_EQ(distinct, expected);
    EXPECT_GE(host->beeps, 1) << "a refused key is heard too";
}

// On a busy machine the clock moves on between two readings of it: the wait's end, seen a
// moment after the tick began, is no long time without typing.
TEST_F(LoginPromptTest, TheWaitsEndOnABusyMachineLeavesThePromptTakingKeys) {
    host->clockStepPerRead = 1;
    TypeWhenReady("wrong-one");
    TypeWhenReady(Gruesse);
    EXPECT_EQ(Wake(), 1);
    EXPECT_EQ(host->tries, (std::vector<std::string>{"wrong-one", Gruesse}));
}

// A key that reaches the prompt while it still counts down shows that the lock's own wait is
// over (the lock throws away every key before): it is the next password's first character.
TEST_F(LoginPromptTest, AKeyThatComesBeforeTheCountdownEndsIsTheNextTrysFirst) {
    password = "Qwerty";
    TypeWhenReady("wrong-one");
    Then([this] { return Shown(Status).find("Try again in") != std::string::npos; },
         [this] {
             Key('Q', true);
             Type("Q");
         });
    TypeWhenReady("werty");
    EXPECT_EQ(Wake(), 1);
    EXPECT_EQ(host->tries, (std::vector<std::string>{"wrong-one", "Qwerty"}));
}

// PAM's further questions are asked in the prompt as PAM words them, shown or hidden as it
// says, and answered into the same try; its messages show, an error until the next try.
TEST_F(LoginPromptTest, PamsQuestionsAndMessagesAreShownAndAnswered) {
    int tries = 0;
    host->talk = [&](const std::string& said, bool giveUp) -> std::vector<News> {
        if (giveUp) {
            return {Verdict(Kind::Wrong, 0)};
        }
        if (said == password && ++tries == 1) {
            return {Said(News::Kind::Error, "Account locked for 40 s"), Verdict(Kind::Wrong, 0)};
        }
        if (said == password) {
            return {Said(News::Kind::Info, "Welcome"),
                    Said(News::Kind::Question, "Verification code: ", true)};
        }
        if (said == "123456") {
            return {Said(News::Kind::Question, "PIN: ", false)};
        }
        return {Verdict(said == "0000" ? Kind::Right : Kind::Wrong, 0)};
    };
    TypeWhenReady(Gruesse);
    TypeWhenReady(Gruesse);
    std::vector<bool> hidden;
    Then([this] { return Shown(Label) == "Verification code: "; },
         [&] {
             hidden.push_back(FieldHides());
             Type("123456");
             Key(VK_RETURN);
         });
    Then([this] { return Shown(Label) == "PIN: "; },
         [&] {
             hidden.push_back(FieldHides());
             Type("0000");
             Key(VK_RETURN);
         });
    EXPECT_EQ(Wake(), 1);
    EXPECT_EQ(host->tries, (std::vector<std::string>{Gruesse, Gruesse}));
    EXPECT_EQ(host->answers, (std::vector<std::string>{"123456", "0000"}));
    EXPECT_EQ(hidden, (std::vector<bool>{false, true}));
    auto shown = [&](const std::string& s) {
        return std::find(seen.begin(), seen.end(), s) != seen.end();
    };
    EXPECT_TRUE(shown("Password:|Account locked for 40 s\nIncorrect password. Try again."));
    EXPECT_TRUE(shown("Verification code: |Welcome")) << "the error went with its try";
    EXPECT_TRUE(shown("PIN: |Welcome"));
}

TEST_F(LoginPromptTest, CancelAtAQuestionGivesTheTryUp) {
    host->talk = [](const std::string&, bool giveUp) -> std::vector<News> {
        return {giveUp ? Verdict(Kind::Wrong, 2000) : Said(News::Kind::Question, "Code: ", true)};
    };
    TypeWhenReady("pw");
    Then([this] { return Shown(Label) == "Code: "; }, [this] { Key(VK_ESCAPE); });
    Then([this] { return FieldTakesKeys() && Shown(Label) == "Password:"; },
         [this] { Key(VK_ESCAPE); });
    EXPECT_EQ(Wake(), 0);
    EXPECT_EQ(host->answers, (std::vector<std::string>{"(gave up)"}));
}

// Left alone for 30 s the prompt goes back to the saver, and what was typed is gone.
TEST_F(LoginPromptTest, APromptLeftAloneEndsAndForgetsWhatWasTyped) {
    DWORD typedAt = 0;
    Then([this] { return FieldTakesKeys(); },
         [&] {
             Type("half");
             typedAt = host->Clock();
         });
    DWORD start = host->Clock();
    EXPECT_EQ(Wake(), 0);
    EXPECT_TRUE(host->tries.empty());
    EXPECT_GE(host->Clock() - typedAt, 30000u);
    EXPECT_LT(host->Clock() - start, 32000u);
    EXPECT_EQ(window_manager::TopLevelWindows().size(), 1u) << "only the saver's window is left";
}

// The wrong tries since the lock began, the machine and the time show as the prompt opens.
TEST_F(LoginPromptTest, ShowsTheMachineTheTimeAndTheFailedTries) {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 24;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_isdst = -1;
    std::int64_t at = std::mktime(&t);
    for (int failures : {0, 1, 2}) {
        SetUp();
        actions.clear();
        host->tally = {failures, failures ? at : 0};
        std::string status, machine, clock;
        Then([this] { return FieldTakesKeys(); },
             [&] {
                 status = Shown(Status);
                 machine = Shown(Host);
                 clock = Shown(Clock);
                 Key(VK_ESCAPE);
             });
        EXPECT_EQ(Wake(), 0);
        EXPECT_EQ(status, failures == 0 ? ""
                          : failures == 1
                              ? "1 failed try since the screen was locked, the last at 07:05."
                              : "2 failed tries since the screen was locked, the last at "
                                "07:05.");
        EXPECT_EQ(machine, name);
        EXPECT_TRUE(std::regex_match(clock, std::regex("[0-2][0-9]:[0-5][0-9]"))) << clock;
    }
}

// A key the lock threw away during its wait wakes the saver (the prompt had been closed, or the
// saver started again): the prompt opens with the rest of the wait, and says why nothing shows.
TEST_F(LoginPromptTest, AKeyRefusedDuringTheWaitOpensThePromptCountingDown) {
    host->lockWaitLeft = 3000;
    std::vector<bool> tookKeys;
    Then([this] { return Prompt() != 0; }, [&] { tookKeys.push_back(FieldTakesKeys()); });
    TypeWhenReady(Gruesse);
    SetFocus(saver);
    HostEvent refused;
    refused.kind = HostEvent::Kind::Refused;
    host->Push(refused);
    Pump();
    EXPECT_EQ(tookKeys, std::vector<bool>{false});
    EXPECT_EQ(host->tries, (std::vector<std::string>{Gruesse}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "Password:|Incorrect password. Try again in 3 seconds.\nNothing typed "
                            "is taken until then.|no keys");
}

// A saver started again while the lock waits for the answer to PAM's question hears the
// question before any prompt is open: the prompt opens asking it.
TEST_F(LoginPromptTest, AQuestionAskedBeforeThePromptOpenedIsAskedInIt) {
    host->talk = [](const std::string& said, bool) -> std::vector<News> {
        return {Verdict(said == "123456" ? Kind::Right : Kind::Wrong)};
    };
    host->news.push_back(Said(News::Kind::Question, "Verification code: ", true));
    std::string label;
    Then([this] { return FieldTakesKeys(); },
         [&] {
             label = Shown(Label);
             Type("123456");
             Key(VK_RETURN);
         });
    EXPECT_EQ(Wake(), 1);
    EXPECT_EQ(label, "Verification code: ");
    EXPECT_TRUE(host->tries.empty());
    EXPECT_EQ(host->answers, (std::vector<std::string>{"123456"}));
}

// What the lock said that a prompt did not hear before it ended belongs to no try any more.
TEST_F(LoginPromptTest, WhatAPromptLeftUnheardIsNotAskedInTheNext) {
    Then([this] { return FieldTakesKeys(); },
         [this] {
             host->news.push_back(Said(News::Kind::Question, "Stale: ", true));
             Key(VK_ESCAPE);
         });
    EXPECT_EQ(Wake(), 0);
    actions.clear();
    std::string label;
    Then([this] { return FieldTakesKeys(); },
         [&] {
             label = Shown(Label);
             Key(VK_ESCAPE);
         });
    EXPECT_EQ(Wake(), 0);
    EXPECT_EQ(label, "Password:");
}

// The screen changing size starts the program again in the new size, but only once the prompt
// has ended: a password half typed is not lost.
TEST_F(LoginPromptTest, ANewScreenSizeWaitsUntilThePromptHasEnded) {
    Then([this] { return FieldTakesKeys(); },
         [this] {
             Type("Gr\xC3\xBC");
             HostEvent resized;
             resized.kind = HostEvent::Kind::Resized;
             host->Push(resized);
             Type(Gruesse.substr(4));
             Key(VK_RETURN);
         });
    EXPECT_EQ(Wake(), 1);
    EXPECT_EQ(host->tries, (std::vector<std::string>{Gruesse}));
    EXPECT_FALSE(window_manager::TopLevelWindows().empty());
    Pump();
    EXPECT_TRUE(window_manager::TopLevelWindows().empty()) << "the program ends, to start again";
}

// The key that wakes the saver is the password's first character.
TEST_F(LoginPromptTest, TheWakingKeyIsTheFirstCharacter) {
    password = "xhunter2";
    TypeWhenReady("hunter2");
    SetFocus(saver);
    Key('X');
    Type("x");
    Pump();
    EXPECT_EQ(host->tries, (std::vector<std::string>{"xhunter2"}));
}

TEST_F(LoginPromptTest, ShowsTheUserTheLayoutAndCapsLockAsTheyChange) {
    host->keyboard = {false, "German"};
    std::vector<std::string> keyboard;
    Then(
        [&] {
            keyboard.push_back(Shown(User) + "|" + Shown(Layout) + "|" + Shown(CapsLock));
            if (keyboard.size() == 1) {
                host->keyboard = {true, "English (US) \xE2\x80\x93 \xCE\xB5\xCE\xBB"};
            }
            return Shown(CapsLock) == "Caps Lock is on.";
        },
        [this] {
            Type(Gruesse);
            Key(VK_RETURN);
        });
    EXPECT_EQ(Wake(), 1);
    ASSERT_GE(keyboard.size(), 2u);
    EXPECT_EQ(keyboard.front(), "j\xF6rg|Keyboard layout: German|");
    EXPECT_EQ(keyboard.back(), "j\xF6rg|Keyboard layout: English (US) \x96 ??|Caps Lock is on.")
        << "the en dash has a Windows-1252 byte, the Greek letters have none";
}

TEST_F(LoginPromptTest, KeepsTheLookOfTheStoredPasswordsPrompt) {
    Then([this] { return Prompt() != 0; },
         [this] {
             HWND d = Prompt();
             EXPECT_EQ(SendMessage(d, WM_SYSCOMMAND, SC_CLOSE, 0), 1);
             EXPECT_EQ(SendMessage(d, WM_SYSCOMMAND, SC_NEXTWINDOW, 0), LRESULT(d));
             EXPECT_EQ(password::DLGGETLOGINPASSWORD(d, WM_NCACTIVATE, 0, 0), TRUE);
             EXPECT_NE(GetMenuState(GetSystemMenu(d, FALSE), SC_CLOSE, MF_BYCOMMAND), 0u);
             RECT r;
             GetWindowRect(d, &r);
             EXPECT_EQ(r.left + r.right, 640 + (r.right - r.left) % 2) << "centred";
             Type(Gruesse);
             Key(VK_RETURN);
         });
    EXPECT_EQ(Wake(), 1);
}

} // namespace
