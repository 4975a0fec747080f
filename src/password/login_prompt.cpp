// The lock judges the login password; this prompt only takes it and the answers to PAM's
// further questions, says whose password it is, where and when, how the keyboard stands, and
// shows what the lock says as it says it. A wrong try leaves the prompt open, its field taking
// nothing until the lock judges again; a prompt left alone goes back to the saver.
#include "password/login_prompt.h"

#include "password/prompt.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/lock.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "resources/strings.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string.h>
#include <string>

namespace password {

using namespace win16;

namespace {

constexpr INT PasswordFieldId = 107;
constexpr INT LabelId = 103, UserId = 109, LayoutId = 110, CapsLockId = 111;
constexpr INT HostId = 113, StatusId = 114, ClockId = 115;
constexpr INT LoginPasswordLimit = 512; // the longest answer PAM takes, in bytes
constexpr UINT TickTimer = 1;
constexpr UINT TickMs = 100;
constexpr DWORD IdleMs = 30000; // a prompt left alone this long goes back to the saver
constexpr DWORD RefusedShownMs = 2000;
// The lock answers a try within its checks' time (20 s of PAM's work): a prompt never waits
// longer for a word that was lost.
constexpr DWORD SilenceMs = 25000;

enum class Phase {
    Ready,    // the field takes the password
    Checking, // the lock is asked; nothing is taken
    Question, // the field takes the answer to the lock's question
    Waiting,  // after a wrong try, until the lock judges again
};

struct LoginState {
    Phase phase = Phase::Ready;
    DWORD since = 0;     // when the phase began, or the field last changed
    DWORD waitMs = 0;    // of the Waiting phase
    bool wrong = false;  // the last try was wrong
    DWORD refused = 0;   // the lock's count of refused keys, as last seen
    DWORD refusedAt = 0; // when it last grew
    bool refusedRecently = false;
    std::string said; // what the lock said during the try, errors staying until the next
};

LoginState Login;

// The time from one reading of the clock to a later one; none where "then" was read last, as
// it is when a phase began after the tick that looks at it read the clock.
DWORD Passed(DWORD then, DWORD now) {
    return std::int32_t(now - then) > 0 ? now - then : 0;
}

HINSTANCE InstanceOf(HWND dialog) {
    return GetWindowWord(dialog, GWW_HINSTANCE);
}

std::string Loaded(HWND dialog, UINT id) {
    char text[200] = {};
    LoadString(InstanceOf(dialog), id, text, sizeof text);
    return text;
}

void SetWhenChanged(HWND dialog, INT id, const char* text) {
    char shown[600] = {};
    GetDlgItemText(dialog, id, shown, sizeof shown);
    if (std::strcmp(shown, text) != 0) {
        SetDlgItemText(dialog, id, text);
    }
}

void ShowKeyboard(HWND dialog) {
    char layout[100] = {}, text[160] = {};
    if (GetKeyboardLayoutTitle(layout, sizeof layout)) {
        wsprintf(text, Loaded(dialog, resources::StrKeyboardLayout).c_str(), layout);
    }
    SetWhenChanged(dialog, LayoutId, text);
    std::string caps =
        GetKeyState(INT(VK_CAPITAL)) & 1 ? Loaded(dialog, resources::StrCapsLockOn) : "";
    SetWhenChanged(dialog, CapsLockId, caps.c_str());
}

std::string LocalTime(std::int64_t at, const char* format) {
    std::time_t t = std::time_t(at);
    char text[40] = {};
    std::tm local{};
    if (localtime_r(&t, &local)) {
        std::strftime(text, sizeof text, format, &local);
    }
    return text;
}

void ShowClock(HWND dialog) {
    SetWhenChanged(dialog, ClockId, LocalTime(std::time(nullptr), "%H:%M").c_str());
}

// The wrong tries since the lock began, when there were any.
std::string Tally(HWND dialog) {
    std::int64_t lastAt = 0;
    INT failures = GetLockFailures(&lastAt);
    if (failures <= 0) {
        return "";
    }
    char text[200] = {};
    std::string when = LocalTime(lastAt, "%H:%M");
    if (failures == 1) {
        wsprintf(text, Loaded(dialog, resources::StrTallyOne).c_str(), when.c_str());
    } else {
        wsprintf(text, Loaded(dialog, resources::StrTallyMany).c_str(), INT(failures),
                 when.c_str());
    }
    return text;
}

DWORD WaitLeft(DWORD now) {
    DWORD passed = Passed(Login.since, now);
    return passed < Login.waitMs ? Login.waitMs - passed : 0;
}

void ShowStatus(HWND dialog) {
    std::string text = Login.said;
    auto line = [&text](const std::string& more) {
        if (!more.empty()) {
            text += (text.empty() ? "" : "\n") + more;
        }
    };
    DWORD now = GetTickCount();
    switch (Login.phase) {
    case Phase::Checking:
        line(Loaded(dialog, resources::StrChecking));
        break;
    case Phase::Waiting: {
        char wait[200] = {};
        UINT seconds = UINT((WaitLeft(now) + 999) / 1000);
        wsprintf(wait,
                 Loaded(dialog, seconds == 1 ? resources::StrLoginWrongWaitOne
                                             : resources::StrLoginWrongWait)
                     .c_str(),
                 seconds);
        line(wait);
        break;
    }
    case Phase::Ready:
        line(Login.wrong ? Loaded(dialog, resources::StrLoginWrong) : "");
        break;
    case Phase::Question:
        break;
    }
    if (Login.refusedRecently && Login.phase != Phase::Ready && Login.phase != Phase::Question) {
        line(Loaded(dialog, resources::StrNotTaken));
    }
    SetWhenChanged(dialog, StatusId, text.c_str());
}

HWND Field(HWND dialog) {
    return GetDlgItem(dialog, PasswordFieldId);
}

// The field for the password, or for the answer to a question, shown as it asks.
void AskInField(HWND dialog, const char* label, bool echo) {
    SetWhenChanged(dialog, LabelId, label);
    SendMessage(Field(dialog), EM_SETPASSWORDCHAR, echo ? 0 : WPARAM('*'), 0);
    EnableWindow(Field(dialog), TRUE);
    SetFocus(Field(dialog));
}

void Enter(HWND dialog, Phase phase) {
    Login.phase = phase;
    Login.since = GetTickCount();
    Login.refusedRecently = Login.refusedRecently && phase != Phase::Ready;
    if (phase == Phase::Ready) {
        AskInField(dialog, Loaded(dialog, resources::StrPasswordLabel).c_str(), false);
    } else if (phase != Phase::Question) {
        EnableWindow(Field(dialog), FALSE);
    }
    ShowStatus(dialog);
}

void Wrong(HWND dialog, DWORD waitMs) {
    Login.wrong = true;
    Enter(dialog, waitMs ? Phase::Waiting : Phase::Ready);
    Login.waitMs = waitMs;
    ShowStatus(dialog);
}

bool HearLock(HWND dialog);

// What the lock said while no prompt was open is heard now: the question it waits to have
// answered, asked again of a saver started meanwhile. False once that has ended the prompt.
bool HearWhatWasSaidMeanwhile(HWND dialog) {
    Login.phase = Phase::Checking;
    if (!HearLock(dialog)) {
        return false;
    }
    if (Login.phase == Phase::Checking) {
        Enter(dialog, Phase::Ready);
    }
    return true;
}

// A prompt opened during the lock's wait after a wrong try (by a key the lock threw away, in a
// saver started again meanwhile) counts the rest of the wait down, as after the try itself.
void ShowTheLocksWait(HWND dialog) {
    DWORD wait = GetLockWaitLeft();
    if (!wait || Login.phase != Phase::Ready) {
        return;
    }
    Login.said.clear();
    Wrong(dialog, wait);
    Login.refusedRecently = true;
    Login.refusedAt = Login.since;
    ShowStatus(dialog);
}

void InitLoginPrompt(HWND dialog) {
    InitPrompt(dialog, LoginPasswordLimit);
    Login = LoginState{};
    Login.refused = GetRefusedKeys();
    char user[100] = {}, host[100] = {};
    GetLockUserName(user, sizeof user);
    SetDlgItemText(dialog, UserId, user);
    GetLockHostName(host, sizeof host);
    SetDlgItemText(dialog, HostId, host);
    Login.said = Tally(dialog);
    ShowClock(dialog);
    ShowKeyboard(dialog);
    Enter(dialog, Phase::Ready);
    // The key that woke the saver is the password's first character.
    TypeWakingKeyInto(Field(dialog));
    if (!HearWhatWasSaidMeanwhile(dialog)) {
        return;
    }
    ShowTheLocksWait(dialog);
    // Caps Lock pressed alone types nothing the field would hear of; the lock's news, the
    // clock, the wait and the idle time are looked at as often.
    SetTimer(dialog, TickTimer, TickMs, nullptr);
}

// The field is emptied before the lock is told, so that nothing typed stays behind.
std::string TakeField(HWND dialog) {
    char typed[LoginPasswordLimit + 1] = {};
    GetDlgItemText(dialog, PasswordFieldId, typed, sizeof typed);
    SetDlgItemText(dialog, PasswordFieldId, "");
    std::string text = typed;
    explicit_bzero(typed, sizeof typed);
    return text;
}

void Finish(HWND dialog, INT result) {
    KillTimer(dialog, TickTimer);
    LockNews stale; // of no try any more: the next prompt starts afresh
    while (TakeLockNews(stale)) {
    }
    SetDlgItemText(dialog, PasswordFieldId, "");
    GetSystemMenu(dialog, TRUE);
    EndDialog(dialog, result);
}

BOOL Check(HWND dialog) {
    if (Login.phase != Phase::Ready && Login.phase != Phase::Question) {
        return TRUE; // nothing is taken meanwhile
    }
    std::string typed = TakeField(dialog);
    bool answer = Login.phase == Phase::Question;
    if (!answer && typed.empty()) {
        MessageBeep(0); // no try: PAM would count an empty one against the account
        return TRUE;
    }
    if (!answer) {
        Login.said.clear(); // a new try: what was said of the last one goes
        Login.wrong = false;
    }
    BOOL sent = answer ? AnswerLockQuestion(typed.c_str(), FALSE) : BeginLockTry(typed.c_str());
    explicit_bzero(typed.data(), typed.size());
    // Only the lock's word opens it: where nothing judges, nothing is right.
    if (!sent) {
        Wrong(dialog, 0);
        return TRUE;
    }
    Enter(dialog, Phase::Checking);
    return TRUE;
}

void Note(const std::string& text) {
    if (!text.empty()) {
        Login.said += (Login.said.empty() ? "" : "\n") + text;
    }
}

// Takes what the lock said; false once the prompt has ended.
bool HearLock(HWND dialog) {
    if (Login.phase != Phase::Checking && Login.phase != Phase::Question) {
        return true;
    }
    LockNews news;
    bool heard = false;
    while (TakeLockNews(news)) {
        heard = true;
        switch (news.kind) {
        case LockNews::Kind::Info:
        case LockNews::Kind::Error:
            Note(news.text);
            break;
        case LockNews::Kind::Question:
            Login.phase = Phase::Question;
            Login.since = GetTickCount();
            AskInField(dialog, news.text.c_str(), news.echo != FALSE);
            break;
        case LockNews::Kind::Verdict:
            if (news.verdict.kind == LockVerdict::Kind::Right) {
                Finish(dialog, 1);
                return false;
            }
            Wrong(dialog, news.verdict.waitMs);
            return true;
        }
    }
    if (heard) {
        ShowStatus(dialog);
    }
    if (Login.phase == Phase::Checking && Passed(Login.since, GetTickCount()) >= SilenceMs) {
        Wrong(dialog, 0);
    }
    return true;
}

void NoteRefusedKeys(DWORD now) {
    DWORD refused = GetRefusedKeys();
    if (refused != Login.refused) {
        Login.refused = refused;
        Login.refusedAt = now;
        Login.refusedRecently = true;
        MessageBeep(0);
    } else if (Login.refusedRecently && Passed(Login.refusedAt, now) >= RefusedShownMs) {
        Login.refusedRecently = false;
    }
}

void Tick(HWND dialog) {
    ShowKeyboard(dialog);
    ShowClock(dialog);
    if (!HearLock(dialog)) {
        return;
    }
    DWORD now = GetTickCount();
    NoteRefusedKeys(now);
    if (Login.phase == Phase::Waiting && WaitLeft(now) == 0) {
        Enter(dialog, Phase::Ready);
    }
    if (Login.phase == Phase::Ready && Passed(Login.since, now) >= IdleMs) {
        Finish(dialog, 0); // the field is wiped, and the saver shows again
        return;
    }
    ShowStatus(dialog);
}

// A key that reaches the prompt while it waits shows that the lock takes keys again: its wait
// ended a moment before ours.
BOOL KeyWhileWaiting(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (Login.phase != Phase::Waiting) {
        return FALSE;
    }
    Enter(dialog, Phase::Ready);
    if (message == WM_KEYDOWN) {
        TypeWakingKeyInto(Field(dialog)); // its character is still to come
    } else {
        SendMessage(Field(dialog), message, wParam, lParam);
    }
    return TRUE;
}

} // namespace

BOOL DLGGETLOGINPASSWORD(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitLoginPrompt(dialog);
        return TRUE;
    case WM_TIMER:
        Tick(dialog);
        return TRUE;
    case WM_CHAR:
    case WM_KEYDOWN:
        return KeyWhileWaiting(dialog, message, wParam, lParam);
    case WM_COMMAND:
        if (wParam == IDOK) {
            return Check(dialog);
        }
        if (wParam == IDCANCEL && Login.phase == Phase::Question) {
            AnswerLockQuestion("", TRUE); // the try is given up: the lock judges it wrong
            SetDlgItemText(dialog, PasswordFieldId, "");
            Enter(dialog, Phase::Checking);
            return TRUE;
        }
        if (wParam == IDCANCEL) {
            Finish(dialog, 0);
            return TRUE;
        }
        if (wParam == WPARAM(PasswordFieldId)) {
            Login.since = Login.phase == Phase::Ready ? GetTickCount() : Login.since;
            ShowKeyboard(dialog);
            return FALSE;
        }
        return DLGGETPASSWORD(dialog, message, wParam, lParam);
    default:
        // Activation and the refused system commands: as the stored password's prompt.
        return DLGGETPASSWORD(dialog, message, wParam, lParam);
    }
}

} // namespace password
