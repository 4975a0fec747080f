// What the X server says of its monitors and of the resolution the user's desktop asks for.
#pragma once

#include "platform/host.h"

#include <string>
#include <xcb/xcb.h>

namespace host::x11 {

win16::HostRect PrimaryMonitorOf(xcb_connection_t* connection, xcb_window_t root, int width,
                                 int height);
// The primary monitor (the first when none is primary), or the whole root without RandR.

int DialogDpi(xcb_connection_t* connection, xcb_window_t root);
// $DINTELS_DPI, else Xft.dpi from the root's resources in quarter steps from 96, else 96.

int XftDpi(const std::string& resources);
// The Xft.dpi value of a resource database text, 0 when it has none.

} // namespace host::x11
