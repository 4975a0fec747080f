// What the settings held when a lock began, so that nothing done to the file can drop its
// protection while it runs.
#pragma once

#include <string>

namespace cli {

struct StartValues {
    bool read = false;           // control.ini could be read at the start
    bool protectedFound = false; // PWProtected was stored in the saver's section
    char pwProtected[16] = {};   // its stored text, at most 15 bytes
    bool passwordFound = false;  // Password was stored in [ScreenSaver]
    char password[21] = {};      // its stored (scrambled) text, at most 20 bytes
    char check[160] = {};        // the check kept beside it, if any
};

StartValues ReadStartValues();

bool SettingsUnreadable(std::string& reason);
// True when control.ini is there but cannot be read (its permissions, a folder or a FIFO in its
// place), with the path and the reason in plain words; false when it reads or does not exist.
// Reads the stored texts of PWProtected and Password from control.ini now. A PWProtected text
// longer than 15 bytes is kept as the number it reads as.

void KeepProtectionForTheLock(bool protect);
// From now on, reads of PWProtected give 1 or 0 as the lock began, and reads of Password the
// empty text, whatever becomes of control.ini: a saver under the lock's guard asks for a
// password exactly when the lock does, and never holds the stored one.

} // namespace cli
