// What a saver read when it started, so that a read that fails later cannot drop its protection.
#pragma once

namespace cli {

struct StartValues {
    bool read = false;           // control.ini could be read at the start
    bool protectedFound = false; // PWProtected was stored in the saver's section
    char pwProtected[16] = {};   // its stored text, at most 15 bytes
    bool passwordFound = false;  // Password was stored in [ScreenSaver]
    char password[21] = {};      // its stored (scrambled) text, at most 20 bytes
};

StartValues ReadStartValues();
// Reads the stored texts of PWProtected and Password from control.ini now. A PWProtected text
// longer than 15 bytes is kept as the number it reads as.

void StandInFor(const StartValues& values);
// From now on, a read of control.ini that fails gives these values for the keys found.

} // namespace cli
