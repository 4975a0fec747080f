// Whether anybody can see the saver's window, from what the X server last said of its screen
// saver, of the monitors' power and of the window itself.
#pragma once

#include <cstdint>

namespace host::x11 {

struct Sight {
    bool shown = false;        // the window is mapped
    bool covered = false;      // other windows hide all of it
    bool blanked = false;      // the server's own screen saver is on
    bool monitorsDark = false; // the monitors are in standby, suspend or off
};

bool Seen(const Sight& sight);
// True only when nothing keeps the window from view.

bool ScreenSaverBlanks(std::uint8_t state);
// Whether a state the screen-saver extension reports (off, on, cycling, disabled) blanks the
// screen.

bool MonitorsDark(bool powerSaving, std::uint16_t powerLevel);
// Whether the power-management extension's answer means dark monitors: power saving on and a
// level of standby, suspend or off. An unknown level counts as lit.

bool Covered(std::uint8_t visibility);
// Whether a visibility the server reports for a window means that none of it shows.

} // namespace host::x11
