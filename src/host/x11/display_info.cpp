// RandR monitors and the RESOURCE_MANAGER property of the root.
#include "host/x11/display_info.h"

#include "host/text/font.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <xcb/randr.h>

namespace host::x11 {

// Asks the X server for the primary monitor's rectangle and for the dpi that dialogs are drawn at.
// Both lookups wait for a reply and have a fallback, the whole root or 96, so callers need not
// handle failure. XftDpi only parses text and needs no connection.
win16::HostRect PrimaryMonitorOf(xcb_connection_t* c, xcb_window_t root, int width, int height) {
    win16::HostRect whole{0, 0, width, height};
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (!ext || !ext->present) {
        return whole;
    }
    // The 1 asks for active monitors only. A server whose RandR is too old for this request
    // answers with an error, which leaves the reply null.
    xcb_randr_get_monitors_reply_t* reply =
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
    if (!reply) {
        return whole;
    }
    win16::HostRect found;
    bool any = false;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        win16::HostRect r{m->x, m->y, m->width, m->height};
        // Only a monitor that lies on the root is any use for placing a dialog.
        r.w = std::min(r.w, width - r.x);
        // On a root 1920 wide, a monitor at x 1280 and 1280 wide is cut to 640; one at x 1920 is
        // left with 0 and skipped.
        r.h = std::min(r.h, height - r.y);
        if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0) {
            continue;
        }
        // The first usable monitor stands until a primary one replaces it.
        if (!any || m->primary) {
            found = r;
            any = true;
        }
        if (m->primary) {
            break;
        }
    }
    std::free(reply);
    return any ? found : whole;
}

int XftDpi(const std::string& resources) {
    std::istringstream lines(resources);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Xft.dpi:", 0) == 0) {
            // Skips the 8 characters of the prefix; atoi passes over blanks and gives 0 for text
            // that is no number.
            return std::max(0, std::atoi(line.c_str() + 8));
        }
    }
    return 0;
}

int DialogDpi(xcb_connection_t* c, xcb_window_t root) {
    // A forced value is returned as it is, without the rounding below.
    if (int forced = ForcedDpi(0)) {
        return forced;
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 65536),
        nullptr);
    int dpi = 0;
    if (reply) {
        const char* text = static_cast<const char*>(xcb_get_property_value(reply));
        // The property's bytes carry no terminating zero, so the length is passed along.
        dpi = XftDpi(std::string(text, std::size_t(xcb_get_property_value_length(reply))));
        std::free(reply);
    }
    // Covers a missing property, a missing entry and a zero alike. Other values round to the
    // nearest 24 within 96 to 384: 107 gives 96, 108 gives 120.
    if (dpi <= 0) {
        return 96;
    }
    // Dialogs take their size from the font, so they scale in whole steps of a quarter.
    return std::clamp((dpi + 12) / 24, 4, 16) * 24;
}

} // namespace host::x11
