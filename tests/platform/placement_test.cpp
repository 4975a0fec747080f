// Where the desktop's dialogs and the help viewer open, and how the keyboard leaves the viewer.
#include "password/change_password.h"
#include "platform/user/dialog.h"
#include "platform/user/help.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "resources/dialogs.h"
#include "saver/config_dialog.h"
#include "support/dialog_driver.h"

namespace {

using namespace win16;

// Opens dialogs, a message box and the help viewer, then checks the position, size and owner that
// the host was asked for. Asked goes from a window handle through the window manager to the host's
// record of that request. X and Y turn the dialog units of a template into pixels with the base
// units read in SetUp, so an expected position is the origin of the primary monitor or of an owner
// plus scaled units. The last test also follows the keyboard from a dialog to the viewer and back.
class Placement : public testing_support::DialogTest {
  protected:
    void SetUp() override {
        screen.width = 1920;
        screen.height = 1080;
        DialogTest::SetUp();
        // Monitors left and right of the primary one: its corners are not the desktop's.
        host->primary = {400, 40, 1400, 1000};
        dialogs::BaseUnits(baseX, baseY);
    }
    // What the host was asked for the window.
    const HostWindowSpec& Asked(HWND window) {
        return host->windows.at(window_manager::Find(window)->hostWindow).request;
    }
    // Multiplying before dividing rounds once, at the end. With a base width of 7, 34 units give
    // 238 / 4 = 59 pixels, where 7 / 4 taken first would give 34.
    int X(int du) const { return du * baseX / 4; }
    int Y(int du) const { return du * baseY / 8; }
    int baseX = 0, baseY = 0;
};

TEST_F(Placement, DialogsOpenWhereTheirTemplatesPutThemRelativeToTheirOwners) {
    HWND settings = Open(resources::DlgConfigure, saver::SCREENSAVERCONFIGUREDIALOG);
    const HostWindowSpec& first = Asked(settings);
    EXPECT_EQ(first.x, 400 + X(34));
    EXPECT_EQ(first.y, 40 + Y(32));
    EXPECT_EQ(first.owner, 0);
    struct Case {
        UINT id;
        DLGPROC procedure;
        int x, y; // dialog units from the owner's client area
    };
    // The second case has no offset, so that dialog must open exactly on its owner's corner.
    const Case cases[] = {{resources::DlgChangePassword, password::DLGCHANGEPASSWORD, 8, 16},
                          {resources::DlgRelated, saver::DLGRELATED, 0, 0}};
    for (const Case& c : cases) {
        HWND owned = CreateDialog(instance, c.id, settings, AsFarProc(c.procedure));
        Pump();
        const HostWindowSpec& asked = Asked(owned);
        EXPECT_EQ(asked.x, first.x + X(c.x)) << c.id;
        EXPECT_EQ(asked.y, first.y + Y(c.y)) << c.id;
        EXPECT_EQ(asked.owner, window_manager::Find(settings)->hostWindow) << c.id;
        DestroyWindow(owned);
    }
}

TEST_F(Placement, AMessageBoxIsCentredOnThePrimaryMonitor) {
    HWND settings = Open(resources::DlgConfigure, saver::SCREENSAVERCONFIGUREDIALOG);
    HostWindowSpec box;
    // MessageBox returns only once a button is chosen, so the box has to be measured and answered
    // from inside its wait. The request is copied before Return is pressed, because the window is
    // gone afterwards.
    whenWaiting = [&] {
        if (HWND current = dialogs::Current()) {
            box = Asked(current);
            Key(VK_RETURN);
        }
    };
    MessageBox(settings, "Something to say.", "Dintels Screen Saver", MB_OK | MB_ICONHAND);
    ASSERT_GT(box.w, 0);
    // The centre is 400 + 700 = 1100 across and 40 + 500 = 540 down, give or take one base unit
    // for rounding.
    EXPECT_NEAR(box.x + box.w / 2, 400 + 1400 / 2, baseX);
    EXPECT_NEAR(box.y + box.h / 2, 40 + 1000 / 2, baseY);
}

TEST_F(Placement, HelpOpensBesideTheDialogAndEscapeGivesTheKeyboardBack) {
    HWND dialog = Open(resources::DlgChangePassword, password::DLGCHANGEPASSWORD);
    Key(VK_F1);
    Pump();
    Pump();
    HWND viewer = help::Viewer();
    ASSERT_NE(viewer, 0);
    const HostWindowSpec asked = Asked(viewer), under = Asked(dialog);
    EXPECT_EQ(asked.x + asked.w, 400 + 1400 - 40) << "the primary monitor's top right";
    EXPECT_EQ(asked.y, 40 + 40);
    // Rectangles overlap when their spans cross on both axes. The strict comparisons let the
    // windows touch edge to edge.
    bool overlaps = asked.x < under.x + under.w && under.x < asked.x + asked.w &&
                    asked.y < under.y + under.h && under.y < asked.y + asked.h;
    EXPECT_FALSE(overlaps) << "the viewer covers the dialog that asked for it";
    EXPECT_EQ(host->focused, window_manager::Find(viewer)->hostWindow);
    Type("x");
    Key(VK_RETURN);
    Pump();
    EXPECT_EQ(help::Viewer(), viewer) << "only Escape closes it";
    Key(VK_ESCAPE);
    Pump();
    EXPECT_EQ(help::Viewer(), 0);
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(host->focused, window_manager::Find(dialog)->hostWindow);
    // Escape also cancels a dialog, so a key passed on by the closing viewer would have ended this
    // one.
    EXPECT_FALSE(dialogs::Ended(dialog, nullptr)) << "the Escape was the viewer's alone";
    Type("new");
    Pump();
    EXPECT_EQ(Text(105), "new") << "typing goes to the dialog again";
}

} // namespace
