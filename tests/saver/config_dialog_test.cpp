// The settings dialog and the related-programs dialog, driven through their controls.
#include "platform/kernel/profile.h"
#include "platform/user/dialog.h"
#include "platform/user/window.h"
#include "resources/dialogs.h"
#include "saver/config_dialog.h"
#include "support/dialog_driver.h"
#include "support/images.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

using namespace win16;

// Each dialog test here opens a dialog, feeds it keys and clicks, and then checks its controls,
// the value it ended with and the text of the stored profile. Stored settings have to be written
// before OpenConfig, because the dialog takes its starting state from them. Tests that loop over
// rows start afresh on each row, so one row's settings and open dialog do not carry into the next.
// Input may leave messages waiting, so most tests call Pump before they look at the outcome.
class ConfigDialogTest : public testing_support::DialogTest {
  protected:
    void OpenConfig() { Open(resources::DlgConfigure, saver::SCREENSAVERCONFIGUREDIALOG); }
    INT Result() {
        // -99 stands for a dialog that has not ended; it cannot be confused with 1 from OK or 0
        // from Escape.
        INT r = -99;
        return dialogs::Ended(dialog, &r) ? r : -99;
    }
};

TEST_F(ConfigDialogTest, OpensWithTheStoredOrDefaultSettings) {
    struct Case {
        const char *protectedValue, *screen, *interval;
        UINT box108, box1001;
        std::string field;
    };
    // The null row stores nothing and so shows the defaults: both boxes clear and an interval of
    // 10. The last row shows that a stored 0 is displayed as 0 and is not replaced by that
    // default.
    const Case cases[] = {{nullptr, nullptr, nullptr, 0, 0, "10"},
                          {"1", "1", "25", 1, 1, "25"},
                          {"1", "0", "0", 1, 0, "0"}};
    for (const Case& c : cases) {
        // Gives the row a new, empty settings folder and resets the program's state, so it must
        // come before any WriteSetting.
        StartSaver({640, 480, 1000, false, true});
        testing_support::DialogTest::SetUp();
        if (c.protectedValue) {
            WriteSetting("PWProtected", c.protectedValue);
            WriteSetting("ResetScreen", c.screen);
            WriteSetting("ResetInterval", c.interval);
        }
        OpenConfig();
        EXPECT_EQ(IsDlgButtonChecked(dialog, 108), c.box108);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1001), c.box1001);
        EXPECT_EQ(Text(1002), c.field);
        // Button 109 follows box 108, and field 1002 follows box 1001; a disabled field still
        // shows its number.
        EXPECT_EQ(Enabled(109), c.box108 == 1);
        EXPECT_EQ(Enabled(1002), c.box1001 == 1);
        EXPECT_EQ(FocusId(), IDOK);
    }
}

TEST_F(ConfigDialogTest, EnterStoresTheThreeKeysInOrder) {
    OpenConfig();
    Key(VK_TAB); // Cancel
    Key(VK_TAB); // Set Password... is disabled, so the check box
    Key(VK_SPACE);
    Key(VK_TAB); // Reset terrain every
    // The box must be ticked before the next Tab, since field 1002 is disabled until then and Tab
    // would pass over it.
    Key(VK_SPACE);
    Key(VK_TAB); // the field, its text selected
    // Typing replaces the selected default 10, so the field holds 42 and not 1042.
    Type("42");
    Key(VK_RETURN);
    Pump();
    EXPECT_EQ(Result(), 1);
    // Comparing the whole text fixes the order of the keys and also shows that no other key was
    // written.
    EXPECT_EQ(Profile(),
              "[Screen Saver.Dintels]\nPWProtected=1\nResetInterval=42\nResetScreen=1\n");
}

TEST_F(ConfigDialogTest, EscapeAndCancelWriteNothing) {
    OpenConfig();
    Key(VK_TAB, false, false);
    Type("7");
    Key(VK_ESCAPE);
    Pump();
    EXPECT_EQ(Result(), 0);
    // Nothing was stored before the dialog opened, so any write at all would show up here.
    EXPECT_EQ(Profile(), "");
}

TEST_F(ConfigDialogTest, AFailedSaveIsSaidAndTheDialogStaysOpen) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> make;
        // Built only when checked, because the expected text contains the folder's path, which is
        // new for each row.
        std::function<std::string(const std::string& dir)> reason;
    };
    const Case cases[] = {
        {"control.ini is a folder",
         [](auto& dir) {
             // The stored file has to go first, as a folder cannot be created under a name already
             // in use.
             fs::remove(dir + "/control.ini");
             fs::create_directory(dir + "/control.ini");
         },
         [](auto& dir) {
             return dir + "/control.ini cannot be read (Is a "
                          "directory)";
         }},
        {"control.ini is a FIFO",
         [](auto& dir) {
             fs::remove(dir + "/control.ini");
             ::mkfifo((dir + "/control.ini").c_str(), 0600);
         },
         [](auto& dir) { return dir + "/control.ini is not a plain file"; }},
        {"the writer's lock cannot be had",
         [](auto& dir) {
             fs::remove(dir + "/.control.ini.lock");
             fs::create_directory(dir + "/.control.ini.lock");
         },
         [](auto& dir) {
             return dir + "/.control.ini.lock cannot be locked against another writer (Is a "
                          "directory)";
         }},
        {"the settings folder cannot be made",
         [](auto& dir) {
             // The parent of the settings folder becomes a plain file, so no folder can be made
             // beneath it.
             std::string config = fs::path(dir).parent_path();
             fs::remove_all(config);
             std::ofstream(config) << "a file";
         },
         [](auto& dir) { return "the folder " + dir + " cannot be made (Not a directory)"; }},
    };
    for (const Case& c : cases) {
        testing_support::DialogTest::SetUp();
        boxes.clear();
        WriteSetting("ResetInterval", "33");
        // A key in another section, so the comparison of the whole text also covers entries the
        // dialog does not own.
        WritePrivateProfileString("ScreenSaver", "Password", "kept", "control.ini");
        std::string before = Profile();
        // The damage comes after the writes and the snapshot, which need a working folder.
        c.make(configDir);
        OpenConfig();
        Click(GetDlgItem(dialog, 108));
        Key(VK_RETURN);
        Pump();
        // Stops the test here if no box opened, since boxes[0] is read next.
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0], "Dintels Screen Saver: The settings could not be saved: " +
                                c.reason(configDir) + ".\n\nNothing was changed.");
        EXPECT_EQ(Result(), -99) << c.name << ": the dialog stays open";
        // Only the lock row still has a plain control.ini at this point; the other rows replaced
        // or removed it.
        if (fs::is_regular_file(configDir + "/control.ini")) {
            EXPECT_EQ(Profile(), before) << c.name;
        }
        // The dialog must still respond after the failed save, and Escape ends it with 0.
        Key(VK_ESCAPE);
        Pump();
        EXPECT_EQ(Result(), 0) << c.name;
    }
}

// Text is taken as a number only when all of it is one and it fits 16 bits: 12abc gives 0 rather
// than 12, and 70000 gives 0 rather than wrapping round to 4464.
TEST_F(ConfigDialogTest, IntervalFieldRules) {
    struct Case {
        bool check1001;
        const char* typed;
        const char* stored;
    };
    // An empty or unreadable field stores 0; a disabled field is still read.
    const Case cases[] = {{true, "", "ResetInterval=0\n"},
                          {true, "12abc", "ResetInterval=0\n"},
                          {true, "70000", "ResetInterval=0\n"},
                          {true, "65535", "ResetInterval=65535\n"},
                          {false, "15", "ResetInterval=15\n"}};
    for (const Case& c : cases) {
        StartSaver({640, 480, 1000, false, true});
        testing_support::DialogTest::SetUp();
        // Box 1001 starts ticked, so the single click in the last row clears it and disables the
        // field.
        WriteSetting("ResetScreen", "1");
        OpenConfig();
        SetDlgItemText(dialog, 1002, c.typed);
        if (!c.check1001) {
            Click(GetDlgItem(dialog, 1001));
            Pump();
            EXPECT_FALSE(Enabled(1002));
        }
        Click(GetDlgItem(dialog, IDOK));
        Pump();
        // The newline in the expected text makes it match to the end of the line, so 15 would not
        // be found in 150.
        EXPECT_NE(Profile().find(c.stored), std::string::npos) << c.typed << "\n" << Profile();
        std::string screen = c.check1001 ? "ResetScreen=1\n" : "ResetScreen=0\n";
        EXPECT_NE(Profile().find(screen), std::string::npos) << Profile();
    }
}

TEST_F(ConfigDialogTest, ProtectionBoxTogglesTheSetPasswordButton) {
    OpenConfig();
    HWND box = GetDlgItem(dialog, 108);
    for (int click = 1; click <= 3; ++click) {
        Click(box);
        Pump();
        bool on = click % 2 == 1;
        EXPECT_EQ(IsDlgButtonChecked(dialog, 108), on ? 1u : 0u);
        // The setting in memory changes with each click, before OK is pressed.
        EXPECT_EQ(saver::Settings.SaverSettings.PWProtected, on ? 1 : 0);
        EXPECT_EQ(Enabled(109), on);
    }
    // The third click left the box ticked, so this key clears it.
    Key('P', false, true); // Alt+P is the box's mnemonic
    Pump();
    EXPECT_EQ(IsDlgButtonChecked(dialog, 108), 0u);
    EXPECT_FALSE(Enabled(109));
}

TEST_F(ConfigDialogTest, AnyNonzeroStoredValueIsACheckedBoxAndOkWritesOne) {
    struct Case {
        const char* stored; // PWProtected and ResetScreen alike
        int clicks;         // on each box before OK
        UINT shown;         // both boxes, after the clicks
        const char* written;
    };
    // A click must turn any nonzero value into 0. Flipping the lowest bit of 3 would give 2, which
    // still counts as ticked. Two clicks on 3 go to 0 and then 1, not back to 3.
    const Case cases[] = {
        {"2", 0, 1, "PWProtected=1\nResetInterval=10\nResetScreen=1\n"},
        {"2", 1, 0, "PWProtected=0\nResetInterval=10\nResetScreen=0\n"},
        {"3", 1, 0, "PWProtected=0\nResetInterval=10\nResetScreen=0\n"},
        {"3", 2, 1, "PWProtected=1\nResetInterval=10\nResetScreen=1\n"},
        {"65535", 1, 0, "PWProtected=0\nResetInterval=10\nResetScreen=0\n"},
        {"1", 1, 0, "PWProtected=0\nResetInterval=10\nResetScreen=0\n"},
    };
    for (const Case& c : cases) {
        StartSaver({640, 480, 1000, false, true});
        testing_support::DialogTest::SetUp();
        WriteSetting("PWProtected", c.stored);
        WriteSetting("ResetInterval", "10");
        WriteSetting("ResetScreen", c.stored);
        OpenConfig();
        for (int i = 0; i < c.clicks; ++i) {
            Click(GetDlgItem(dialog, 108));
            Click(GetDlgItem(dialog, 1001));
            Pump();
        }
        EXPECT_EQ(IsDlgButtonChecked(dialog, 108), c.shown) << c.stored << " " << c.clicks;
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1001), c.shown) << c.stored << " " << c.clicks;
        EXPECT_EQ(Enabled(109), c.shown == 1) << c.stored << " " << c.clicks;
        EXPECT_EQ(Enabled(1002), c.shown == 1) << c.stored << " " << c.clicks;
        Click(GetDlgItem(dialog, IDOK));
        Pump();
        EXPECT_EQ(Result(), 1);
        EXPECT_EQ(Profile(), std::string("[Screen Saver.Dintels]\n") + c.written)
            << c.stored << " " << c.clicks;
    }
}

TEST_F(ConfigDialogTest, FocusReturnsToOkAfterTheChangePasswordDialog) {
    // Set Password... is enabled only while protection is on, and Alt+S needs it enabled.
    WriteSetting("PWProtected", "1");
    OpenConfig();
    bool sawChangePassword = false;
    // Set before Alt+S, because the nested dialog runs its own loop while that input is handled.
    // This replaces the default answerer, and its Escape is what lets the nested loop finish.
    whenWaiting = [&] {
        if (HWND d = dialogs::Current()) {
            char caption[64];
            GetWindowText(d, caption, sizeof caption);
            sawChangePassword = std::string(caption) == "Change Password";
            Key(VK_ESCAPE);
        }
    };
    Key('S', false, true); // Alt+S: Set Password...
    Pump();
    EXPECT_TRUE(sawChangePassword);
    EXPECT_EQ(FocusId(), IDOK);
    // The settings dialog is still open, yet no procedure instance from the nested dialog may be
    // left over.
    EXPECT_EQ(module::LiveProcInstances(), 0);
}

TEST_F(ConfigDialogTest, F1DoesNothingHere) {
    OpenConfig();
    Key(VK_F1);
    Pump();
    EXPECT_FALSE(dialogs::Ended(dialog, nullptr));
    EXPECT_EQ(FocusId(), IDOK);
}

TEST_F(ConfigDialogTest, RelatedProgramsClosesOnlyOnOk) {
    Open(resources::DlgRelated, saver::DLGRELATED);
    Key(VK_ESCAPE);
    Pump();
    EXPECT_FALSE(dialogs::Ended(dialog, nullptr));
    // SC_CLOSE is what Close on the system menu sends. SendMessage delivers it directly, so no
    // Pump is needed before the check.
    SendMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(dialogs::Ended(dialog, nullptr));
    Key(VK_RETURN);
    Pump();
    INT r = 0;
    EXPECT_TRUE(dialogs::Ended(dialog, &r));
    EXPECT_EQ(r, 1);
}

// Runs without the fixture, so registration must return 1 with no platform started by this test
// and an instance handle of 0.
TEST(RegisterConfigClasses, AlwaysOne) {
    EXPECT_EQ(saver::RegisterConfigClasses(0), 1);
}

} // namespace
