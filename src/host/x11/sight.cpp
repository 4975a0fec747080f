// The rules that turn the server's words into "seen" or "not seen", apart from the connection.
#include "host/x11/sight.h"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace host::x11 {

bool Seen(const Sight& sight) {
    return sight.shown && !sight.covered && !sight.blanked && !sight.monitorsDark;
}

bool ScreenSaverBlanks(std::uint8_t state) {
    return state == XCB_SCREENSAVER_STATE_ON || state == XCB_SCREENSAVER_STATE_CYCLE;
}

bool MonitorsDark(bool powerSaving, std::uint16_t powerLevel) {
    if (!powerSaving) {
        return false; // the level means nothing while power saving is off
    }
    return powerLevel == XCB_DPMS_DPMS_MODE_STANDBY || powerLevel == XCB_DPMS_DPMS_MODE_SUSPEND ||
           powerLevel == XCB_DPMS_DPMS_MODE_OFF;
}

bool Covered(std::uint8_t visibility) {
    return visibility == XCB_VISIBILITY_FULLY_OBSCURED;
}

} // namespace host::x11
