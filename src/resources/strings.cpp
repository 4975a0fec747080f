// Every text the program loads from its string table.
#include "resources/strings.h"

namespace resources {
namespace {

// Pairs each string number from strings.h with its text and hands the whole table out through
// StringTable. Rows are tied to their numbers by id, not by position, so a new text needs both a
// constant there and a row here. Some rows are not messages but names of a file, section or key,
// and rewording those would point at different stored settings. Texts with %u, %d or %s are format
// strings, whose placeholders must keep their type and order to match the arguments given.
constexpr win16::StringResource Table[] = {
    {StrDisplayName, "Dintels"},
    {StrPWProtectedKey, "PWProtected"},
    {StrProfileFile, "control.ini"},
    {StrPasswordSection, "ScreenSaver"},
    {StrPasswordKey, "Password"},
    {StrPasswordsDiffer,
     "The values for New Password and Retype New Password do not match.\n\nTry again."},
    {StrChangePasswordCaption, "Change Password"},
    {StrOldPasswordWrong, "The value for Old Password is not correct.\n\nCheck your "
                          "screen-saver password, and then try again."},
    {StrProfileSection, "Screen Saver.Dintels"},
    {StrHelpFailed, "Not enough memory to start Help.\n\nQuit one or more applications to "
                    "increase available memory, and then try again."},
    {StrHelpFile, "control.hlp"},
    {StrOutOfMemory, "Insufficient memory to generate dintels."},
    {StrTryAgainIn,
     "Incorrect password. \n \nCheck your screen saver password and try again in %u seconds."},
    {StrKeyboardLayout, "Keyboard layout: %s"},
    {StrCapsLockOn, "Caps Lock is on."},
    {StrChecking, "Checking..."},
    {StrLoginWrongWait, "Incorrect password. Try again in %u seconds."},
    {StrLoginWrong, "Incorrect password. Try again."},
    {StrNotTaken, "Nothing typed is taken until then."},
    {StrTallyOne, "1 failed try since the screen was locked, the last at %s."},
    {StrTallyMany, "%d failed tries since the screen was locked, the last at %s."},
    {StrPasswordLabel, "Password:"},
    {StrLoginWrongWaitOne, "Incorrect password. Try again in 1 second."},
};

} // namespace

// The view points into the constant table, so it stays valid for the whole run.
std::span<const win16::StringResource> StringTable() {
    return Table;
}

} // namespace resources
