// A core grab takes the pair of devices of the client pointer, which any client may set for us:
// it is set back to the core pointer before each grab and read back after. Master devices
// beyond the core pair are held through XInput 2, so that no keyboard a client makes, or moves
// a real keyboard to, types into the session while the lock holds; their input is the lock's.
#include "guard/grabs.h"

#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xinput.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace guard {

namespace {

constexpr xcb_input_device_id_t CorePointer = 2, CoreKeyboard = 3;
constexpr std::uint16_t PointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
constexpr std::uint8_t PrivateAction = 0x86; // the server's own actions: "Ungrab", "ClsGrb"
constexpr int CoreTries = 3;

struct DeviceMask {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
};

std::vector<xcb_input_xi_device_info_t> Masters(xcb_connection_t* c) {
    std::vector<xcb_input_xi_device_info_t> masters;
    xcb_input_xi_query_device_reply_t* r = xcb_input_xi_query_device_reply(
        c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL_MASTER), nullptr);
    if (!r) {
        return masters;
    }
    for (auto i = xcb_input_xi_query_device_infos_iterator(r); i.rem;
         xcb_input_xi_device_info_next(&i)) {
        masters.push_back(*i.data);
    }
    std::free(r);
    return masters;
}

} // namespace

void Grabs::Connected(xcb_connection_t* c, xcb_window_t root) {
    c_ = c;
    held_ = false;
    xi_ = 0;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present) {
        return;
    }
    xcb_input_xi_query_version_reply_t* v =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    bool two = v && v->major_version >= 2;
    std::free(v);
    if (!two) {
        return;
    }
    xi_ = ext->major_opcode;
    DeviceMask devices{{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY};
    xcb_input_xi_select_events(c, root, 1, &devices.head);
}

bool Grabs::TakeCore(xcb_window_t window) {
    for (int attempt = 0; attempt < CoreTries; ++attempt) {
        if (xi_) {
            xcb_input_xi_set_client_pointer(c_, XCB_NONE, CorePointer);
        }
        auto kb = xcb_grab_keyboard(c_, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC);
        // No cursor of the grab's own: the one of the window under the pointer shows.
        auto ptr = xcb_grab_pointer(c_, 0, window, PointerEvents, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
        // Another client may have set our client pointer again in between: then the grabs
        // are on its devices, not on the ones the keyboard types through. The server answers
        // in order, so asking with the grabs tells what held after them.
        xcb_input_xi_get_client_pointer_cookie_t pointer{};
        if (xi_) {
            pointer = xcb_input_xi_get_client_pointer(c_, XCB_NONE);
        }
        xcb_grab_keyboard_reply_t* k = xcb_grab_keyboard_reply(c_, kb, nullptr);
        xcb_grab_pointer_reply_t* p = xcb_grab_pointer_reply(c_, ptr, nullptr);
        bool taken =
            k && k->status == XCB_GRAB_STATUS_SUCCESS && p && p->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(k);
        std::free(p);
        if (!xi_) {
            return taken;
        }
        xcb_input_xi_get_client_pointer_reply_t* cp =
            xcb_input_xi_get_client_pointer_reply(c_, pointer, nullptr);
        bool core = cp && cp->deviceid == CorePointer;
        std::free(cp);
        if (core) {
            return taken;
        }
    }
    return false;
}

bool Grabs::TakeOthers(xcb_window_t window) {
    if (!xi_) {
        return true;
    }
    bool all = true;
    for (const xcb_input_xi_device_info_t& d : Masters(c_)) {
        if (d.deviceid == CorePointer || d.deviceid == CoreKeyboard) {
            continue;
        }
        bool keyboard = d.type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD;
        std::uint32_t mask =
            keyboard ? XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE
                     : XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS |
                           XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_MOTION;
        xcb_input_xi_grab_device_reply_t* r = xcb_input_xi_grab_device_reply(
            c_,
            xcb_input_xi_grab_device(c_, window, XCB_CURRENT_TIME, XCB_NONE, d.deviceid,
                                     XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0,
                                     1, &mask),
            nullptr);
        all = all && r && r->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(r);
    }
    return all;
}

// The focus comes first: keys that arrive before the grabs go to it.
bool Grabs::Take(xcb_window_t window) {
    Focus(window);
    held_ = TakeCore(window) && TakeOthers(window);
    return held_;
}

// Keys typed after a grab is broken go to the focus: ours, and nowhere once it is gone.
void Grabs::Focus(xcb_window_t window) {
    xcb_get_input_focus_reply_t* f =
        xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    bool ours = f && f->focus == window && f->revert_to == XCB_INPUT_FOCUS_NONE;
    std::free(f);
    if (!ours) {
        TakeFocus(window);
    }
}

// Sent at once: until it reaches the server, the keys after a broken grab go where another
// client put the focus.
void Grabs::TakeFocus(xcb_window_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_NONE, window, XCB_CURRENT_TIME);
    xcb_flush(c_);
}

void Grabs::Release() {
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    if (xi_) {
        for (const xcb_input_xi_device_info_t& d : Masters(c_)) {
            xcb_input_xi_ungrab_device(c_, XCB_CURRENT_TIME, d.deviceid);
        }
    }
    held_ = false;
}

bool Grabs::Handle(const xcb_generic_event_t* e, wire::Record& input, bool& retake) {
    auto* g = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
    if (!xi_ || e->response_type != XCB_GE_GENERIC || g->extension != xi_) {
        return false;
    }
    auto* k = reinterpret_cast<const xcb_input_key_press_event_t*>(e);
    input = wire::Record{};
    input.code = k->detail;
    input.x = std::int16_t(k->root_x >> 16);
    input.y = std::int16_t(k->root_y >> 16);
    input.state = std::uint16_t((k->mods.effective & 0xFF) | ((k->group.effective & 3) << 13));
    switch (g->event_type) {
    case XCB_INPUT_HIERARCHY:
        retake = true;
        return false;
    case XCB_INPUT_KEY_PRESS:
    case XCB_INPUT_KEY_RELEASE:
        input.kind = wire::RecordKind::Key;
        input.pressed = g->event_type == XCB_INPUT_KEY_PRESS;
        return held_;
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE:
        input.kind = wire::RecordKind::Button;
        input.pressed = g->event_type == XCB_INPUT_BUTTON_PRESS;
        return held_;
    case XCB_INPUT_MOTION:
        input.kind = wire::RecordKind::Motion;
        return held_;
    default:
        return false;
    }
}

bool Grabs::BreaksGrabs() const {
    xcb_xkb_use_extension_reply_t* use =
        xcb_xkb_use_extension_reply(c_, xcb_xkb_use_extension(c_, 1, 0), nullptr);
    bool usable = use && use->supported;
    std::free(use);
    if (!usable) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c_);
    std::uint8_t first = setup->min_keycode, count = std::uint8_t(setup->max_keycode - first + 1);
    xcb_xkb_get_map_reply_t* r = xcb_xkb_get_map_reply(
        c_,
        xcb_xkb_get_map(c_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_ACTIONS, 0, 0, 0, 0, 0,
                        first, count, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        nullptr);
    if (!r) {
        return false;
    }
    xcb_xkb_get_map_map_t map{};
    xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(r), r->nTypes, r->nKeySyms, r->nKeyActions,
                               r->totalActions, r->totalKeyBehaviors, r->virtualMods,
                               r->totalKeyExplicit, r->totalModMapKeys, r->totalVModMapKeys,
                               r->present, &map);
    bool breaks = false;
    for (int i = 0; i < r->totalActions && map.acts_rtrn_acts; ++i) {
        auto* a = reinterpret_cast<const std::uint8_t*>(&map.acts_rtrn_acts[i]);
        breaks = breaks || (a[0] == PrivateAction && (std::memcmp(a + 1, "Ungrab", 6) == 0 ||
                                                      std::memcmp(a + 1, "ClsGrb", 6) == 0));
    }
    std::free(r);
    return breaks;
}

} // namespace guard
