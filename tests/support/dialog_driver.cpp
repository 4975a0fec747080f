// Input goes through the host and the real message path, so the dialog manager's rules apply.
#include "support/dialog_driver.h"

#include "framework/help_hook.h"
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/help.h"
#include "platform/user/message_queue.h"
#include "platform/user/system_info.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "support/images.h"

#include <algorithm>

namespace testing_support {

using namespace win16;

// Plays the user for a dialog: Key, Type and Click queue events on the host, and Pump handles them
// by the dialog manager's rules. A nested message box runs its own loop inside Pump, so the test
// cannot act until it closes; SetUp therefore hangs a callback on the host's wait that logs the
// box and presses Enter. Open sets the dialog that the query methods read.
void DialogTest::SetUp() {
    SaverTest::SetUp();
    saver::LoadSaverTexts();
    framework::Framework.HelpMessage = RegisterWindowMessage("Screen Saver.Dintels");
    framework::Framework.PreviousFilterHook =
        SetWindowsHook(WH_MSGFILTER, framework::HELPMESSAGEFILTERHOOKFUNCTION);
    help::SetDirectory(DINTELS_SOURCE_DATA);
    whenWaiting = [this] {
        HWND box = dialogs::Current();
        if (!box) {
            return;
        }
        char caption[64];
        GetWindowText(box, caption, sizeof caption);
        std::string shown = std::string(caption) + ": ";
        for (HWND c : window_manager::ChildrenOf(box)) {
            char text[512];
            GetWindowText(c, text, sizeof text);
            // Static texts carry the id -1, which is 0xFFFF as a word; buttons have other ids and
            // stay out of the log.
            if (GetWindowWord(c, GWW_ID) == 0xFFFF) {
                shown += text;
            }
        }
        // One box can wait several times, so a text equal to the last entry is not logged again.
        // The sequence A, B, A still gives three entries.
        if (std::find(boxes.begin(), boxes.end(), shown) == boxes.end() || boxes.empty() ||
            boxes.back() != shown) {
            boxes.push_back(shown);
        }
        Key(VK_RETURN);
    };
    host->onWait = [this](host::HeadlessHost&) {
        // Looked up at each wait, so a test can put in its own function after SetUp.
        if (whenWaiting) {
            whenWaiting();
        }
    };
}

HWND DialogTest::Open(UINT id, DLGPROC procedure, HWND owner) {
    dialog = CreateDialog(instance, id, owner, AsFarProc(procedure));
    Pump();
    return dialog;
}

void DialogTest::Key(int vk, bool shift, bool alt) {
    HostEvent e;
    e.kind = HostEvent::Kind::KeyDown;
    e.vk = vk;
    e.shift = shift;
    e.alt = alt;
    host->Push(e);
    e.kind = HostEvent::Kind::KeyUp;
    host->Push(e);
}

void DialogTest::Type(const std::string& utf8) {
    HostEvent e;
    e.kind = HostEvent::Kind::Text;
    e.text = utf8;
    host->Push(e);
}

void DialogTest::Click(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    HostEvent e;
    e.kind = HostEvent::Kind::ButtonDown;
    // The click lands in the middle of the control: edges at 100 and 150 give 125.
    e.x = (r.left + r.right) / 2;
    e.y = (r.top + r.bottom) / 2;
    host->Push(e);
    e.kind = HostEvent::Kind::ButtonUp;
    host->Push(e);
}

void DialogTest::Pump() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        // The filter hook sees a message before the dialog does, so it can take the help key for
        // itself.
        if (hooks::CallMessageFilter(&msg, MSGF_DIALOGBOX)) {
            continue;
        }
        // Chosen anew for each message, since handling one may open or close a dialog.
        HWND target = dialogs::Current() ? dialogs::Current() : dialog;
        if (!IsDialogMessage(target, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

std::string DialogTest::Text(INT id) {
    char buffer[256];
    GetDlgItemText(dialog, id, buffer, sizeof buffer);
    return buffer;
}

bool DialogTest::Enabled(INT id) {
    return IsWindowEnabled(GetDlgItem(dialog, id));
}

INT DialogTest::FocusId() {
    HWND f = GetFocus();
    // The id is sign-extended, so 0xFFFF reads as -1; 0 means that no window has the focus.
    return f ? INT(std::int16_t(GetWindowWord(f, GWW_ID))) : 0;
}

WORD DialogTest::DefaultId() {
    // The low word of the answer is the button's id; the high word only says that there is one.
    return LOWORD(DWORD(SendMessage(dialog, DM_GETDEFID, 0, 0)));
}

std::string DialogTest::Profile() {
    return ReadFile(configDir + "/control.ini");
}

} // namespace testing_support
