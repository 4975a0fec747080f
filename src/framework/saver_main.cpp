// SaverMain prepares the pen registration and the F1 filter, runs a mode, and undoes both.
#include "framework/saver_main.h"

#include "framework/help_hook.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/user/dialog.h"
#include "platform/user/message_queue.h"
#include "platform/user/system_info.h"
#include "platform/user/window.h"
#include "resources/dialogs.h"
#include "resources/strings.h"
#include "saver/config_dialog.h"
#include "saver/saver_proc.h"
#include "saver/settings.h"

namespace framework {

using namespace win16;

// Turns the command text into one of three runs and hands the result back as the exit status.
// Framework is the shared state: SaverMain fills in the instance, help message and hook before a
// mode starts, because the F1 filter reads HelpMessage and PreviousFilterHook while a dialog is
// up. Saver mode creates a window and pumps messages until quit, while both settings modes block
// inside DialogBox and differ only in the owner they pass.
FrameworkState Framework;

namespace {

constexpr const char* SaverClassName = "WindowsScreenSaverClass";
constexpr UINT SaverClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS;
constexpr UINT SaverIconId = 100;

// GetMessage returns zero on WM_QUIT, which ends the loop with that message's wParam, the exit
// code given to PostQuitMessage.
INT RunMessageLoop() {
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return INT(msg.wParam);
}

} // namespace

// The whole text must match, ignoring case: "/S" runs the saver, but "/s " with a trailing space
// or an empty text falls through to ConfigureUnowned.
RunMode SelectRunMode(const char* command) {
    for (const char* text : {"/s", "-s", "s"}) {
        if (lstrcmpi(command, text) == 0) {
            return RunMode::SaverMode;
        }
    }
    for (const char* text : {"/c", "-c", "c"}) {
        if (lstrcmpi(command, text) == 0) {
            return RunMode::ConfigureOwned;
        }
    }
    return RunMode::ConfigureUnowned;
}

// A nonzero previous instance stops here before the class is registered, and SaverMain then
// returns 0 without running the loop.
int CreateSaverWindow(HINSTANCE instance, HINSTANCE previous) {
    if (previous) {
        return 0;
    }
    WNDCLASS wc;
    wc.style = SaverClassStyle;
    wc.lpfnWndProc = saver::SCREENSAVERPROC;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(instance, SaverIconId);
    wc.hCursor = 0;
    wc.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = SaverClassName;
    if (!RegisterClass(&wc)) {
        return 0;
    }
    INT width = GetSystemMetrics(SM_CXSCREEN);
    INT height = GetSystemMetrics(SM_CYSCREEN);
    Framework.SaverWindow = CreateWindowEx(WS_EX_TOPMOST, SaverClassName, "", WS_POPUP | WS_VISIBLE,
                                           0, 0, width, height, 0, 0, instance, nullptr);
    return Framework.SaverWindow ? 1 : 0;
}

int RunConfigDialog(HINSTANCE instance, bool owned) {
    FARPROC procedure = MakeProcInstance(AsFarProc(saver::SCREENSAVERCONFIGUREDIALOG), instance);
    if (!procedure) {
        return 0;
    }
    // With no active window the owner is 0, the same as in the unowned mode.
    HWND owner = owned ? GetActiveWindow() : 0;
    if (saver::RegisterConfigClasses(instance)) {
        Framework.SaverWindow = 0;
        DialogBox(instance, resources::DlgConfigure, owner, procedure);
    }

    FreeProcInstance(procedure);
    // The result is 1 even when the classes failed to register and no dialog was shown; what
    // DialogBox returned is dropped.
    return 1;
}

INT SaverMain(HINSTANCE instance, HINSTANCE previous, const char* command, INT) {
    Framework.SaverInstance = instance;
    HMODULE pen = HMODULE(GetSystemMetrics(SM_PENWINDOWS));
    auto registerPenApp = FromFarProc<RegisterPenAppProc>(GetProcAddress(pen, "RegisterPenApp"));
    if (registerPenApp) {
        registerPenApp(1, TRUE);
    }
    // The section name must be loaded first, since the same text names the help message registered
    // next.
    LoadString(Framework.SaverInstance, resources::StrProfileSection,
               saver::Settings.SaverProfileSection,
               INT(sizeof saver::Settings.SaverProfileSection));
    Framework.HelpMessage = RegisterWindowMessage(saver::Settings.SaverProfileSection);
    if (Framework.HelpMessage) {
        Framework.HelpHookInstance =
            MakeProcInstance(AsFarProc(HELPMESSAGEFILTERHOOKFUNCTION), Framework.SaverInstance);
        // The filter passes messages it does not handle on through this saved value.
        Framework.PreviousFilterHook =
            SetWindowsHook(WH_MSGFILTER, FromFarProc<HOOKPROC>(Framework.HelpHookInstance));
    }
    INT status = 0;
    switch (SelectRunMode(command)) {
    case RunMode::SaverMode:
        if (CreateSaverWindow(instance, previous)) {
            status = RunMessageLoop();
        }
        break;
    case RunMode::ConfigureOwned:
        status = INT(RunConfigDialog(instance, true));
        break;
    case RunMode::ConfigureUnowned:
        status = INT(RunConfigDialog(instance, false));
        break;
    }
    if (registerPenApp) {
        registerPenApp(1, FALSE);
    }
    if (Framework.HelpMessage) {
        // The hook comes off before its procedure instance is freed, so that no message can reach
        // a freed entry point.
        UnhookWindowsHook(WH_MSGFILTER, FromFarProc<HOOKPROC>(Framework.HelpHookInstance));
        FreeProcInstance(Framework.HelpHookInstance);
    }
    return status;
}

} // namespace framework
