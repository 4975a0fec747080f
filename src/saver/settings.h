// The saver's stored settings, its profile section and the texts several parts read.
#pragma once

#include "platform/types.h"

#include <string>

namespace saver {

struct SaverSettingsRecord {
    win16::WORD PWProtected = 0;
    win16::WORD ResetInterval = 0;
    win16::WORD ResetScreen = 0;
};

struct SaverTextsRecord {
    char PWProtectedKey[22] = {};
    char ProfileFile[13] = {};
    char PasswordSection[22] = {};
    char PasswordKey[16] = {};
    char PasswordsDiffer[255] = {};
    char ChangePasswordCaption[30] = {};
    char OldPasswordWrong[255] = {};
    char HelpFile[13] = {};
    char HelpFailed[255] = {};
};

struct SettingsState {
    SaverSettingsRecord SaverSettings;
    SaverTextsRecord SaverTexts;
    char SaverProfileSection[40] = {};
};

extern SettingsState Settings;

void LoadSaverTexts();
// Loads the texts of the settings and password code from the string table.

void LoadSaverSettings();
// Reads the three settings from the saver's profile section, with their defaults.

bool SaveSaverSettings();
// Writes the three settings, in order, as unsigned decimal text, and stores all three or none:
// false when they could not be stored.

std::string SaveFailureText(const char* what, const char* after);
// "WHAT could not be saved: the reason (the system's words).", then AFTER: the text of a
// message box for the profile write that failed last.

} // namespace saver
