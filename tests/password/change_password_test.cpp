// The change-password dialog in both its modes, its checks and messages, and its help.
#include "password/change_password.h"
#include "password/scramble.h"
#include "platform/kernel/profile.h"
#include "platform/user/dialog.h"
#include "platform/user/help.h"
#include "platform/user/window.h"
#include "resources/dialogs.h"
#include "support/dialog_driver.h"

#include <cstring>
#include <filesystem>

namespace {

using namespace win16;

// Each test opens the real dialog, sends it keys, pumps the messages and then looks at the
// controls, the message boxes and control.ini. Whether Store has put a password there before
// OpenDialog decides the mode: without one the dialog sets a password, with one it first asks for
// the old. Result tells whether the dialog has ended and how, and Stored reads back what was
// written.
class ChangePasswordTest : public testing_support::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        // This state is global and would otherwise carry over from the test before.
        password::ChangePassword = {};
    }
    void Store(const char* typed) {
        char stored[21] = {};
        // Copies at most 20 characters into 21 zeroed bytes, so the text stays terminated before
        // it is scrambled in place.
        std::strncpy(stored, typed, 20);
        password::ScramblePassword(stored);
        WritePrivateProfileString("ScreenSaver", "Password", stored, "control.ini");
    }
    std::string Stored() {
        char buffer[21];
        GetPrivateProfileString("ScreenSaver", "Password", "<none>", buffer, 21, "control.ini");
        return buffer;
    }
    void OpenDialog() { Open(resources::DlgChangePassword, password::DLGCHANGEPASSWORD); }
    void Into(INT id, const char* text) {
        // A nonzero last argument makes the second one a window handle to focus, rather than a
        // step to the next or previous control.
        SendMessage(dialog, WM_NEXTDLGCTL, GetDlgItem(dialog, id), 1);
        Type(text);
        Pump();
    }
    INT Result() {
        // The dialog ends with 0 or 1 in these tests, so -99 can stand for one that is still open.
        INT r = -99;
        return dialogs::Ended(dialog, &r) ? r : -99;
    }
};

TEST_F(ChangePasswordTest, SetModeEnablesOkWithTheNewFieldsText) {
    OpenDialog();
    EXPECT_FALSE(Enabled(104));
    EXPECT_FALSE(Enabled(100));
    EXPECT_FALSE(Enabled(IDOK));
    EXPECT_EQ(DefaultId(), IDCANCEL);
    EXPECT_EQ(FocusId(), 105);
    Type("x");
    Pump();
    EXPECT_TRUE(Enabled(IDOK));
    EXPECT_EQ(DefaultId(), IDOK);
    Key(VK_BACK);
    Pump();
    EXPECT_FALSE(Enabled(IDOK));
    EXPECT_EQ(DefaultId(), IDCANCEL);
    Key(VK_RETURN); // Cancel is the default: nothing is written
    Pump();
    EXPECT_EQ(Result(), 0);
    EXPECT_EQ(Stored(), "<none>");
}

TEST_F(ChangePasswordTest, SetModeStoresOnlyTheScrambledForm) {
    OpenDialog();
    Type("Open Sesame");
    Key(VK_TAB);
    Type("open sesame"); // letter case does not count
    Key(VK_RETURN);
    Pump();
    EXPECT_EQ(Result(), 1);
    EXPECT_TRUE(password::PasswordMatches("OPEN SESAME", Stored().c_str()));
    // "esame" is common to both spellings typed, so either of them left in plain text would be
    // found.
    EXPECT_EQ(Profile().find("esame"), std::string::npos) << Profile();
}

TEST_F(ChangePasswordTest, DifferentRetypeShowsTheMessageAndEmptiesBothFields) {
    OpenDialog();
    Type("first");
    Key(VK_TAB);
    Type("second");
    Key(VK_RETURN);
    Pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Change Password: The values for New Password and Retype New Password "
                        "do not match.\n\nTry again.");
    EXPECT_EQ(Text(105), "");
    EXPECT_EQ(Text(106), "");
    EXPECT_EQ(FocusId(), 105);
    EXPECT_FALSE(Enabled(IDOK));
    EXPECT_EQ(DefaultId(), IDCANCEL);
    // A mismatch keeps the dialog open for another try.
    EXPECT_EQ(Result(), -99);
    EXPECT_EQ(Stored(), "<none>");
}

TEST_F(ChangePasswordTest, ChangeModeNeedsTheOldPassword) {
    Store("old one");
    OpenDialog();
    EXPECT_EQ(FocusId(), 104);
    for (INT id : {105, 101, 106, 102}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    Type("o");
    Pump();
    for (INT id : {105, 101, 106, 102}) {
        EXPECT_TRUE(Enabled(id)) << id;
    }
    Into(105, "kept");
    // Moves the focus without typing; the Backspace then removes the only character, and the new
    // fields are disabled again.
    SendMessage(dialog, WM_NEXTDLGCTL, GetDlgItem(dialog, 104), 1);
    Key(VK_BACK);
    Pump();
    EXPECT_FALSE(Enabled(105));
    EXPECT_EQ(Text(105), "kept") << "disabling leaves the text";
    // A wrong old password: the message, everything emptied, the focus back in the old field.
    Into(104, "wrong");
    // At this point the new field holds "kept" and the retype field is empty, so the two do not
    // match either. The single box about the old password shows that it is checked first.
    Key(VK_RETURN);
    Pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Change Password: The value for Old Password is not correct.", 0), 0u);
    EXPECT_EQ(Text(104), "");
    EXPECT_EQ(Text(105), "");
    EXPECT_FALSE(Enabled(105));
    EXPECT_EQ(FocusId(), 104);
    // The right one in another letter case, and a new password twice.
    Into(104, "OLD ONE");
    // The old password has to be in before this, as the new fields are disabled while its field is
    // empty.
    Into(105, "new");
    Into(106, "NEW");
    Key(VK_RETURN);
    Pump();
    EXPECT_EQ(Result(), 1);
    EXPECT_TRUE(password::PasswordMatches("new", Stored().c_str()));
}

TEST_F(ChangePasswordTest, ChangeModeWithEmptyNewFieldsRemovesThePassword) {
    Store("gone");
    OpenDialog();
    Type("gone");
    Key(VK_RETURN);
    Pump();
    EXPECT_EQ(Result(), 1);
    EXPECT_EQ(Stored(), "");
    // The entry itself stays in the file, with nothing after the equals sign.
    EXPECT_NE(Profile().find("Password=\n"), std::string::npos);
}

TEST_F(ChangePasswordTest, AFailedWriteIsSaidAndTheOldPasswordStays) {
    Store("old one");
    // Store has to write before this point, since it needs the lock too. A directory in place of
    // the lock file then makes the dialog's write fail, while reading the stored password still
    // works.
    std::filesystem::remove(configDir + "/.control.ini.lock");
    std::filesystem::create_directory(configDir + "/.control.ini.lock");
    OpenDialog();
    Into(104, "old one");
    Into(105, "new");
    Into(106, "new");
    Key(VK_RETURN);
    Pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Change Password: The password could not be saved: " + configDir +
                            "/.control.ini.lock cannot be locked against another writer (Is a "
                            "directory).\n\nThe old password is still in force.");
    EXPECT_EQ(Result(), -99) << "the dialog stays open";
    // Unlike after a wrong entry, the fields keep their text, so the save can be tried again.
    EXPECT_EQ(Text(105), "new");
    EXPECT_TRUE(password::PasswordMatches("old one", Stored().c_str()));
    Key(VK_ESCAPE);
    Pump();
    EXPECT_EQ(Result(), 0);
    EXPECT_TRUE(password::PasswordMatches("old one", Stored().c_str()));
}

TEST_F(ChangePasswordTest, APasswordThatCannotBeStoredIsNotSet) {
    // With a directory in place of the file no old password can be read, so the dialog opens in
    // set mode and the first text goes to the new field.
    std::filesystem::create_directories(configDir + "/control.ini");
    OpenDialog();
    Type("new");
    Key(VK_TAB);
    Type("new");
    Key(VK_RETURN);
    Pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Change Password: The password could not be saved: " + configDir +
                            "/control.ini cannot be read (Is a "
                            "directory).\n\nNo password was set.");
    EXPECT_EQ(Result(), -99);
    // The failed save must not have replaced what stood at that path.
    EXPECT_TRUE(std::filesystem::is_directory(configDir + "/control.ini"));
}

TEST_F(ChangePasswordTest, FieldsStopAtTwentyCharacters) {
    OpenDialog();
    Type("abcdefghijklmnopqrstuvwxyz");
    Pump();
    // The first 20 of the 26 letters stay; the last six are refused, with a beep.
    EXPECT_EQ(Text(105), "abcdefghijklmnopqrst");
    EXPECT_GT(host->beeps, 0);
}

TEST_F(ChangePasswordTest, F1AndTheHelpButtonOpenTheTopicAndClosingClosesHelp) {
    OpenDialog();
    Key(VK_F1);
    Pump();
    Pump();
    ASSERT_NE(help::Viewer(), 0);
    char caption[128];
    GetWindowText(help::Viewer(), caption, sizeof caption);
    EXPECT_STREQ(caption, "Dintels Help: The screen-saver password");
    EXPECT_TRUE(password::ChangePassword.HelpShown);
    // Without this the next check would pass on the viewer that F1 opened.
    DestroyWindow(help::Viewer());
    Key('H', false, true);
    Pump();
    EXPECT_NE(help::Viewer(), 0);
    SetActiveWindow(dialog); // the viewer took the activation, as a help window does
    Key(VK_ESCAPE);
    Pump();
    EXPECT_EQ(Result(), 0);
    // Ending the dialog also closes the help it had opened.
    EXPECT_EQ(help::Viewer(), 0);
}

TEST_F(ChangePasswordTest, HelpThatCannotStartSaysSo) {
    help::SetDirectory("/nonexistent");
    OpenDialog();
    Key(VK_F1);
    Pump();
    Pump();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Dintels Screen Saver: Not enough memory to start Help.", 0), 0u);
    // The flag is set only once a viewer has really opened.
    EXPECT_FALSE(password::ChangePassword.HelpShown);
}

} // namespace
