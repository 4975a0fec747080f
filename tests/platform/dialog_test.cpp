// The dialog manager's keyboard rules and the edit field, on a small dialog of their own.
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "support/dialog_driver.h"

namespace {

using namespace win16;
using K = ControlKind;

// Runs a small dialog through the dialog manager and watches where the focus goes, what the fields
// hold and which commands arrive. Each test starts with the dialog newly open; Key and Type queue
// input, Pump delivers it, and SampleProc notes the WM_COMMANDs in a shared list for the test to
// search. Queued input has no effect until it is pumped, while SendMessage acts at once. The order
// of this table is the tab order, and a label comes directly before the field its mnemonic leads
// to.
const ControlTemplate Controls[] = {
    {10, K::Text, "&Name:", 0, 4, 4, 30, 10},
    {11, K::Edit, "", WS_BORDER | WS_TABSTOP, 40, 4, 60, 12},
    {12, K::Text, "&Secret:", 0, 4, 20, 30, 10},
    {13, K::Edit, "", WS_BORDER | WS_TABSTOP | ES_PASSWORD, 40, 20, 60, 12},
    {14, K::AutoCheckBox, "&Keep", WS_TABSTOP, 4, 36, 60, 10},
    {15, K::PushButton, "&Disabled", WS_TABSTOP | WS_DISABLED, 4, 50, 40, 14},
    {IDOK, K::DefPushButton, "OK", WS_TABSTOP, 50, 50, 40, 14},
    {IDCANCEL, K::PushButton, "Cancel", WS_TABSTOP, 100, 50, 40, 14},
};
const DialogTemplate Sample{500, "Sample", "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, 10, 10,
                            150, 70,       Controls};
const DialogTemplate* const Templates[] = {&Sample};

// Global because SampleProc is a plain function and has no way to reach the fixture.
std::vector<std::pair<WPARAM, WORD>> commands; // control id, notification

// TRUE for WM_INITDIALOG leaves the first focus to the dialog manager. A command carries its
// notification code in the high word of lParam, and FALSE lets default handling go on after it is
// noted.
BOOL SampleProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        return TRUE;
    }
    if (message == WM_COMMAND) {
        commands.emplace_back(wParam, HIWORD(DWORD(lParam)));
    }
    return FALSE;
}

class DialogManager : public testing_support::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Static, so that it outlives the test that loads it.
        static const ModuleDefinition module{"test", {}, {}, Templates};
        instance = LoadProgramModule(&module);
        commands.clear();
        Open(500, SampleProc);
        // Opening the dialog can itself send notifications; dropping them lets the tests see only
        // what they cause.
        commands.clear();
    }
    // The loaded module is shared by the whole program, so the usual one is put back for the tests
    // that follow.
    void TearDown() override { LoadProgramModule(&resources::DintelsModule()); }
    // Finds a match anywhere in the list, so it says nothing of order or number. Use a comparison
    // of the whole list where those count.
    bool Commanded(WPARAM id, WORD code = BN_CLICKED) {
        return std::find(commands.begin(), commands.end(), std::pair{id, code}) != commands.end();
    }
};

// Each step goes on from the last. The labels have no tab stop and 15 is disabled, so 14 leads to
// OK, and Cancel wraps round to 11.
TEST_F(DialogManager, TabAndShiftTabVisitTheEnabledTabStopsInOrder) {
    EXPECT_EQ(FocusId(), 11);
    const std::pair<bool, INT> steps[] = {{false, 13},       {false, 14}, {false, IDOK},
                                          {false, IDCANCEL}, {false, 11}, {true, IDCANCEL},
                                          {true, IDOK}};
    for (auto [shift, id] : steps) {
        Key(VK_TAB, shift);
        Pump();
        EXPECT_EQ(FocusId(), id);
    }
}

TEST_F(DialogManager, EnterEscapeAndTheDefaultButton) {
    Key(VK_RETURN);
    Pump();
    EXPECT_TRUE(Commanded(IDOK));
    commands.clear();
    // With lParam 1, wParam is the window to focus and not a direction.
    SendMessage(dialog, WM_NEXTDLGCTL, GetDlgItem(dialog, IDCANCEL), 1);
    Key(VK_RETURN); // a focused push button is the one Enter presses
    Pump();
    EXPECT_TRUE(Commanded(IDCANCEL));
    commands.clear();
    SendMessage(dialog, DM_SETDEFID, IDCANCEL, 0);
    // The focus has to leave the Cancel button, or Enter would press it as the focused button and
    // the new default would go untested.
    SendMessage(dialog, WM_NEXTDLGCTL, GetDlgItem(dialog, 11), 1);
    EXPECT_EQ(DefaultId(), IDCANCEL);
    commands.clear();
    Key(VK_RETURN);
    Key(VK_ESCAPE);
    Pump();
    // One entry from Enter by way of the default button, one from Escape. The list was cleared
    // after the focus change so that the exact comparison holds.
    EXPECT_EQ(commands, (std::vector<std::pair<WPARAM, WORD>>{{IDCANCEL, 0}, {IDCANCEL, 0}}));
    commands.clear();
    SendMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(Commanded(IDCANCEL)) << "the system menu's Close is Cancel";
}

TEST_F(DialogManager, MnemonicsAndSpace) {
    Key('S', false, true); // a label's mnemonic focuses the field after it
    Pump();
    EXPECT_EQ(FocusId(), 13);
    Key('K', false, true); // a check box's toggles it
    Pump();
    EXPECT_EQ(IsDlgButtonChecked(dialog, 14), 1u);
    EXPECT_TRUE(Commanded(14));
    Key(VK_SPACE);
    Pump();
    EXPECT_EQ(IsDlgButtonChecked(dialog, 14), 0u);
    Type("k"); // outside an edit field the letter alone will do
    Pump();
    EXPECT_EQ(IsDlgButtonChecked(dialog, 14), 1u);
    commands.clear();
    Key('D', false, true); // disabled controls do not answer
    Pump();
    EXPECT_FALSE(Commanded(15));
    EXPECT_EQ(FocusId(), 14);
}

TEST_F(DialogManager, EditFieldKeysAndNotifications) {
    Type("hello");
    Pump();
    EXPECT_EQ(Text(11), "hello");
    EXPECT_TRUE(Commanded(11, EN_CHANGE));
    // From "hello", Home and two Shift+Rights select "he", and J replaces it: "Jllo". End and
    // Backspace give "Jll"; Left and Delete then take the last l, leaving "Jl".
    Key(VK_HOME);
    Key(VK_RIGHT, true);
    Key(VK_RIGHT, true);
    Type("J");
    Key(VK_END);
    Key(VK_BACK);
    Key(VK_LEFT);
    Key(VK_DELETE);
    Pump();
    EXPECT_EQ(Text(11), "Jl");
    commands.clear();
    SetDlgItemText(dialog, 11, "set");
    EXPECT_TRUE(Commanded(11, EN_CHANGE)) << "also when the program sets the text";
    Key(VK_TAB);
    Pump();
    EXPECT_TRUE(Commanded(11, EN_KILLFOCUS));
    EXPECT_TRUE(Commanded(13, EN_SETFOCUS));
}

TEST_F(DialogManager, PasteAndNoCopyOutOfAPassword) {
    host->clipboard = "caf\xC3\xA9\nsecond line";
    // Shift+Insert pastes. Only the first line is taken, and its UTF-8 é becomes the single byte
    // 0xE9.
    Key(VK_INSERT, true);
    Pump();
    EXPECT_EQ(Text(11), "caf\xE9");
    Key(VK_TAB);
    Type("hidden");
    Pump();
    host->clipboard = "unchanged";
    Key(VK_HOME, true);
    Key(VK_INSERT, false);
    Pump();
    // The selection travels in lParam, start in the low word and end in the high; 0 to 0xFFFF
    // covers the whole text.
    SendDlgItemMessage(dialog, 13, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SendDlgItemMessage(dialog, 13, WM_CHAR, 0x03, 0); // Ctrl+C
    EXPECT_EQ(host->clipboard, "unchanged");
    // The same two messages do copy from the plain field, so it is the password style that held
    // the copy back above.
    SendDlgItemMessage(dialog, 11, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SendDlgItemMessage(dialog, 11, WM_CHAR, 0x03, 0);
    EXPECT_EQ(host->clipboard, "caf\xC3\xA9");
}

TEST_F(DialogManager, CharactersWindows1252CannotHoldAreRefused) {
    // The whole piece is refused, so not even the a and the b arrive.
    Type("a\xE2\x98\x83"
         "b"); // a snowman between two letters
    Pump();
    EXPECT_EQ(Text(11), "");
    EXPECT_GT(host->beeps, 0);
    Type("\xE2\x82\xAC"); // the euro sign has a byte
    Pump();
    EXPECT_EQ(Text(11), "\x80");
}

TEST_F(DialogManager, IntegersAndChecks) {
    struct Case {
        const char* text;
        UINT value;
        BOOL ok;
    };
    // 65535 is the largest 16-bit value, so 65536 fails, and a failure gives 0. Blanks around the
    // digits are allowed, but signs and trailing letters are not.
    const Case cases[] = {{"0", 0, TRUE},   {"65535", 65535, TRUE}, {" 42 ", 42, TRUE},
                          {"", 0, FALSE},   {"65536", 0, FALSE},    {"12abc", 0, FALSE},
                          {"-1", 0, FALSE}, {"+3", 0, FALSE}};
    for (const Case& c : cases) {
        SetDlgItemText(dialog, 11, c.text);
        // Neither TRUE nor FALSE, so a call that never wrote the flag would be noticed.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(dialog, 11, &ok, FALSE), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    SetDlgItemInt(dialog, 11, 65535, FALSE);
    EXPECT_EQ(Text(11), "65535");
    CheckDlgButton(dialog, 14, 1);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 14), 1u);
}

TEST_F(DialogManager, ModalRunDisablesTheOwnerAndReturnsTheResult) {
    HWND owner = dialog;
    // Runs inside the DialogBox call below, the only time the owner can be seen disabled; the
    // value given to EndDialog becomes that call's result.
    whenWaiting = [&] {
        if (dialogs::Current()) {
            EXPECT_FALSE(IsWindowEnabled(owner));
            EndDialog(dialogs::Current(), 42);
        }
    };
    ASSERT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(DialogBox(instance, 500, owner, AsFarProc(SampleProc)), 42);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // No template has the number 999, so no dialog opens and the call returns -1.
    EXPECT_EQ(DialogBox(instance, 999, owner, AsFarProc(SampleProc)), -1);
}

} // namespace
