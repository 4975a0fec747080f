// Settings live in control.ini, in the saver's own section.
#include "saver/settings.h"

#include "framework/saver_main.h"
#include "platform/kernel/module.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/strings.h"
#include "resources/strings.h"

#include <cstring>

namespace saver {

using namespace win16;

// Moves three numeric settings between memory and a private profile file, and turns a failed write
// into a message for the user. The shared Settings record holds the values, the section name and
// the texts from the string table. LoadSaverTexts has to run before settings are loaded or saved,
// because the file name and one of the keys are among those texts; SaverProfileSection must be
// filled by then too.
SettingsState Settings;

namespace {

constexpr const char* ResetIntervalKey = "ResetInterval";
constexpr const char* ResetScreenKey = "ResetScreen";

// N is deduced from the array passed in, so the length limit given to LoadString follows the
// field's declared size if that changes.
template <std::size_t N> void Load(UINT id, char (&buffer)[N]) {
    LoadString(framework::Framework.SaverInstance, id, buffer, INT(N));
}

void Write(const char* key, WORD value) {
    // A WORD prints as at most five digits, 65535, so with the terminator six of the eight bytes
    // are used.
    char text[8];
    wsprintf(text, "%u", value);
    WritePrivateProfileString(Settings.SaverProfileSection, key, text,
                              Settings.SaverTexts.ProfileFile);
}

// The failure in plain words, with the system's own text for its error.
std::string Reason(const profile::WriteFailure& f) {
    // Stays empty when the error number is 0, so no meaningless system text is appended.
    std::string system = f.error ? std::string(" (") + std::strerror(f.error) + ")" : "";
    switch (f.what) {
    case profile::Failure::NoHome:
        // The system's words go inside the brackets with the path here, so the suffix built above
        // is not used.
        return "there is no home folder to keep it in" +
               (f.path.empty() ? "" : " (" + f.path + ": " + std::strerror(f.error) + ")");
    case profile::Failure::Folder:
        return "the folder " + f.path + " cannot be made" + system;
    case profile::Failure::Lock:
        return f.path + " cannot be locked against another writer" + system;
    case profile::Failure::Read:
        return f.path + " cannot be read" + system;
    case profile::Failure::NotAFile:
        return f.path + " is not a plain file";
    case profile::Failure::Write:
        return f.path + " cannot be written" + system;
    case profile::Failure::Replace:
        return f.path + " cannot be replaced" + system;
    case profile::Failure::BadText:
    // Both leave the switch for the general sentence below, so the function returns text even when
    // no failure is recorded.
    case profile::Failure::None:
        break;
    }
    return "the text cannot be stored in a settings file" + system;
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
    // A missing key gives 10 here, but 0 for the other two settings.
    s.ResetInterval = GetPrivateProfileInt(section, ResetIntervalKey, 10, file);
    s.ResetScreen = GetPrivateProfileInt(section, ResetScreenKey, 0, file);
}

bool SaveSaverSettings() {
    const SaverSettingsRecord& s = Settings.SaverSettings;
    profile::BeginBatch(Settings.SaverTexts.ProfileFile);
    Write(Settings.SaverTexts.PWProtectedKey, s.PWProtected);
    Write(ResetIntervalKey, s.ResetInterval);
    Write(ResetScreenKey, s.ResetScreen);
    // Write discards the result of each call, so success is judged by EndBatch alone.
    return profile::EndBatch() != FALSE;
}

std::string SaveFailureText(const char* what, const char* after) {
    // Call this before another profile write, which could replace the failure being reported.
    return std::string(what) + " could not be saved: " + Reason(profile::LastWriteFailure()) +
           ".\n\n" + after;
}

} // namespace saver
