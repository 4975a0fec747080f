// Settings live in control.ini, in the saver's own section.
#include "saver/settings.h"

#include "framework/saver_main.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/strings.h"
#include "resources/strings.h"

namespace saver {

using namespace win16;

SettingsState Settings;

namespace {

constexpr const char* ResetIntervalKey = "ResetInterval";
constexpr const char* ResetScreenKey = "ResetScreen";

template <std::size_t N> void Load(UINT id, char (&buffer)[N]) {
    LoadString(framework::Framework.SaverInstance, id, buffer, INT(N));
}

void Write(const char* key, WORD value) {
    char text[8];
    wsprintf(text, "%u", value);
    WritePrivateProfileString(Settings.SaverProfileSection, key, text,
                              Settings.SaverTexts.ProfileFile);
}

} // namespace

void LoadSaverTexts() {
    SaverTextsRecord& t = Settings.SaverTexts;
    Load(resources::StrPWProtectedKey, t.PWProtectedKey);
    Load(resources::StrProfileFile, t.ProfileFile);
    Load(resources::StrPasswordSection, t.PasswordSection);
    Load(resources::StrPasswordKey, t.PasswordKey);
    Load(resources::StrPasswordsDiffer, t.PasswordsDiffer);
    Load(resources::StrChangePasswordCaption, t.ChangePasswordCaption);
    Load(resources::StrOldPasswordWrong, t.OldPasswordWrong);
    Load(resources::StrHelpFile, t.HelpFile);
    Load(resources::StrHelpFailed, t.HelpFailed);
}

void LoadSaverSettings() {
    const char* section = Settings.SaverProfileSection;
    const char* file = Settings.SaverTexts.ProfileFile;
    SaverSettingsRecord& s = Settings.SaverSettings;
    s.PWProtected = GetPrivateProfileInt(section, Settings.SaverTexts.PWProtectedKey, 0, file);
    s.ResetInterval = GetPrivateProfileInt(section, ResetIntervalKey, 10, file);
    s.ResetScreen = GetPrivateProfileInt(section, ResetScreenKey, 0, file);
}

void SaveSaverSettings() {
    const SaverSettingsRecord& s = Settings.SaverSettings;
    Write(Settings.SaverTexts.PWProtectedKey, s.PWProtected);
    Write(ResetIntervalKey, s.ResetInterval);
    Write(ResetScreenKey, s.ResetScreen);
}

} // namespace saver
