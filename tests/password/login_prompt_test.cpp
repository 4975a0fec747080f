// The prompt of a lock by the login password: what reaches the lock, what the prompt shows,
// and the flow it keeps from the stored password's prompt.
#include "cli/start_values.h"
#include "password/login_prompt.h"
#include "password/prompt.h"
#include "platform/user/dialog.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "support/dialog_driver.h"

namespace {

using namespace win16;
using Kind = HostVerdict::Kind;

// CheckPasswordOnWake returns only when its prompt is done, so the keys have to come from within:
// the whenWaiting hook calls Answer, which types into whatever dialog is current. The judge set in
// SetUp plays the lock, comparing the bytes it is given with the password and naming a wait after
// a wrong one. A test sets the member values, calls Wake, and then checks its result, the host's
// record of tries and the notice that followed.
constexpr INT Field = 107, User = 109, Layout = 110, CapsLock = 111;
// The literal is split because an e straight after \x9F would be read as another hex digit.
const std::string Gruesse = "Gr\xC3\xBC\xC3\x9F"
                            "e-f\xC3\xBCr-J\xC3\xB6rg";

class LoginPromptTest : public testing_support::DialogTest {
  protected:
    // Tests also call this halfway through to start afresh with a new record of tries. It leaves
    // password, typed and finish as they are, so a value set earlier still holds afterwards.
    void SetUp() override {
        DialogTest::SetUp();
        password::Prompt = {};
        saver = MakeDefaultProcWindow();
        cli::KeepProtectionForTheLock(true); // as the saver under the lock's guard does
        host->loginUser = "j\xC3\xB6rg";
        host->judge = [this](const std::string& t) {
            // Read at the moment the lock is asked, to show whether the typed text is still in the
            // field.
            fieldWhenJudged = Shown(Field);
            return HostVerdict{t == password ? Kind::Right : Kind::Wrong,
                               t == password ? 0u : 2000u};
        };
        whenWaiting = [this] { Answer(); };
        notice.clear();
        fieldWhenJudged = "unasked";
        ready = {};
    }
    std::string Shown(INT id) {
        char text[600] = {};
        GetDlgItemText(dialogs::Current(), id, text, sizeof text);
        return text;
    }
    std::string NoticeText() {
        for (HWND c : window_manager::ChildrenOf(dialogs::Current())) {
            // The message text is found by the id -1, which reads as 0xFFFF in a 16-bit word.
            if (GetWindowWord(c, GWW_ID) == 0xFFFF) {
                char text[200] = {};
                GetWindowText(c, text, sizeof text);
                return text;
            }
        }
        return "";
    }
    // Answers the prompt with `typed` and `finish` once `ready` says so, the notice with Enter.
    void Answer() {
        HWND d = dialogs::Current();
        // A dialog without the password field is taken to be the notice. The prompt for the stored
        // password has that field as well and is answered further down.
        if (d && !GetDlgItem(d, Field)) {
            notice = NoticeText();
            Key(VK_RETURN);
            return;
        }
        if (!d || answered) {
            return;
        }
        ++waits;
        if (!ready || ready(d)) {
            // Set before typing, so that a wait met while the keys are handled does not type them
            // a second time.
            answered = true;
            Type(typed);
            Key(finish);
        }
    }
    INT Wake() {
        // Lets every call type its answer once.
        answered = false;
        return password::CheckPasswordOnWake(saver);
    }

    HWND saver = 0;
    std::string password = Gruesse, typed = Gruesse, notice, fieldWhenJudged = "unasked";
    int finish = VK_RETURN, waits = 0;
    bool answered = false;
    std::function<bool(HWND)> ready;
};

TEST_F(LoginPromptTest, TheLockIsAskedAboutTheBytesAsTypedAndItsWordIsFinal) {
    struct Case {
        const char* name;
        std::string password, typed;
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
        {"the password", Gruesse, Gruesse, VK_RETURN, 1, true},
        {"another letter case", Gruesse,
         "gr\xC3\xBC\xC3\x9F"
         "e-f\xC3\xBCr-j\xC3\xB6rg",
         VK_RETURN, 0, true},
        {"empty", Gruesse, "", VK_RETURN, 0, true},
        {"Escape", Gruesse, Gruesse, VK_ESCAPE, 0, false},
        {"255 bytes", longest, longest, VK_RETURN, 1, true},
    };
    for (const Case& c : cases) {
        SetUp();
        // The judge reads this member when it is asked, so setting it after SetUp still takes
        // effect.
        password = c.password;
        typed = c.typed;
        finish = c.finish;
        EXPECT_EQ(Wake(), c.result) << c.name;
        // Even an empty entry goes to the lock, while Escape ends the prompt without asking it.
        EXPECT_EQ(host->tries,
                  c.asked ? std::vector<std::string>{c.typed} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(!notice.empty(), c.asked && c.result == 0) << c.name;
        if (c.asked) {
            EXPECT_EQ(fieldWhenJudged, "") << "the field is emptied before the lock is asked";
        }
        // Each prompt has to free its procedure instance, or every wake would leave one behind.
        EXPECT_EQ(module::LiveProcInstances(), 0);
    }
}

TEST_F(LoginPromptTest, TheNoticeSpeaksOfTheLoginPasswordAndTheWait) {
    typed = "wrong-one";
    EXPECT_EQ(Wake(), 0);
    EXPECT_EQ(notice,
              "Incorrect password. \n \nCheck your login password and try again in 2 seconds.");
    // This restores the judge, which the next line removes; typed is still "wrong-one". With no
    // judge there is no wait to name, so the sentence ends earlier.
    SetUp();
    host->judge = {}; // no lock judges: nothing is right
    EXPECT_EQ(Wake(), 0);
    EXPECT_EQ(notice, "Incorrect password. \n \nCheck your login password and try again.");
}

TEST_F(LoginPromptTest, ShowsTheUserTheLayoutAndCapsLockAsTheyChange) {
    host->keyboard = {false, "German"};
    std::vector<std::string> seen;
    // Runs at each wait. The first look records the prompt and then changes the keyboard, and the
    // answer is held back until the open prompt shows the change by itself.
    ready = [&](HWND) {
        seen.push_back(Shown(User) + "|" + Shown(Layout) + "|" + Shown(CapsLock));
        if (seen.size() == 1) {
            host->keyboard = {true, "English (US) \xE2\x80\x93 \xCE\xB5\xCE\xBB"};
        }
        return Shown(CapsLock) == "Caps Lock is on.";
    };
    EXPECT_EQ(Wake(), 1);
    ASSERT_GE(seen.size(), 2u);
    // The two UTF-8 bytes of the o umlaut become the single Windows-1252 byte F6, and the Caps
    // Lock line is empty while it is off.
    EXPECT_EQ(seen.front(), "j\xF6rg|Keyboard layout: German|");
    EXPECT_EQ(seen.back(), "j\xF6rg|Keyboard layout: English (US) \x96 ??|Caps Lock is on.")
        << "the en dash has a Windows-1252 byte, the Greek letters have none";
}

TEST_F(LoginPromptTest, KeepsTheFlowOfTheStoredPasswordsPrompt) {
    ready = [](HWND d) {
        // The prompt swallows Close and stays open for the checks that follow.
        EXPECT_EQ(SendMessage(d, WM_SYSCOMMAND, SC_CLOSE, 0), 1);
        EXPECT_EQ(SendMessage(d, WM_SYSCOMMAND, SC_NEXTWINDOW, 0), LRESULT(d));
        EXPECT_EQ(password::DLGGETLOGINPASSWORD(d, WM_NCACTIVATE, 0, 0), TRUE);
        // An enabled item has state 0, so a nonzero state shows that Close is not on offer.
        EXPECT_NE(GetMenuState(GetSystemMenu(d, FALSE), SC_CLOSE, MF_BYCOMMAND), 0u);
        RECT r;
        GetWindowRect(d, &r);
        // On a screen 640 wide, a width of 200 gives 220 + 420 = 640, and an odd width of 201
        // gives 220 + 421 = 641.
        EXPECT_EQ(r.left + r.right, 640 + (r.right - r.left) % 2) << "centred";
        return true;
    };
    EXPECT_EQ(Wake(), 1);
    // Without a login user the lock asks for the stored password, in its own prompt.
    SetUp();
    host->loginUser.clear();
    // Answers only a prompt without the user line, so the keys cannot go into the login prompt.
    ready = [](HWND d) { return !GetDlgItem(d, User); };
    typed = "";
    EXPECT_EQ(Wake(), 0);
    // The host was asked once from this prompt too.
    EXPECT_EQ(host->tries.size(), 1u);
}

} // namespace
