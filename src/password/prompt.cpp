// Protection is read from the profile on every wake, so a change in the settings counts at once.
#include "password/prompt.h"

#include "platform/kernel/profile.h"
#include "platform/user/window.h"
#include "saver/settings.h"

namespace password {

using namespace win16;

INT CheckPasswordOnWake(HWND window) {
    HINSTANCE instance = GetWindowWord(window, GWW_HINSTANCE);
    (void)instance;
    const saver::SettingsState& s = saver::Settings;
    if (GetPrivateProfileInt(s.SaverProfileSection, s.SaverTexts.PWProtectedKey, 0,
                             s.SaverTexts.ProfileFile) == 0) {
        return 1;
    }
    // The prompt comes with the dialogs; until then a protected saver wakes like any other.
    return 1;
}

} // namespace password
