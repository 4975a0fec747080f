// Settings written the way the program writes them.
#include "support/saver_fixture.h"

#include "framework/default_proc.h"
#include "platform/kernel/profile.h"
#include "platform/user/window.h"

namespace testing_support {

namespace {

// Gives tests a visible topmost window of screen size whose messages go straight to
// SaverDefaultProc, and a way to store single settings. MakeDefaultProcWindow also records its
// window as the framework's saver window, so code that looks there finds it.
win16::LRESULT DefaultProcOnly(win16::HWND w, win16::UINT m, win16::WPARAM wp, win16::LPARAM lp) {
    return framework::SaverDefaultProc(w, m, wp, lp);
}

} // namespace

win16::HWND SaverTest::MakeDefaultProcWindow() {
    using namespace win16;
    WNDCLASS wc{};
    wc.lpfnWndProc = DefaultProcOnly;
    wc.lpszClassName = "DefaultProcOnly";
    RegisterClass(&wc);
    HWND w = CreateWindowEx(WS_EX_TOPMOST, "DefaultProcOnly", "", WS_POPUP | WS_VISIBLE, 0, 0,
                            INT(host->ScreenWidth()), INT(host->ScreenHeight()), 0, 0, instance,
                            nullptr);
    framework::Framework.SaverWindow = w;
    return w;
}

void SaverTest::WriteSetting(const char* key, const char* value) {
    // The value is written as plain text, so a test can also store one that is out of range.
    win16::WritePrivateProfileString("Screen Saver.Dintels", key, value, "control.ini");
}

} // namespace testing_support
