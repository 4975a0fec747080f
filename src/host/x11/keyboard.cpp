// xkbcommon reads the layout from the server; each event's own state decides the level, so a key
// forwarded by another process translates exactly as one taken here.
#include "host/x11/keyboard.h"

#include <cstdlib>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

namespace host::x11 {
namespace {

constexpr std::uint16_t ShiftMask = 0x01, ControlMask = 0x04, AltMask = 0x08;

xkb_layout_index_t GroupOf(std::uint16_t state) {
    return (state >> 13) & 3; // the core state holds the group in bits 13 and 14
}

} // namespace

std::unique_ptr<Keyboard> Keyboard::Open(xcb_connection_t* connection, std::string& error) {
    std::unique_ptr<Keyboard> k(new Keyboard());
    k->connection_ = connection;
    if (!xkb_x11_setup_xkb_extension(
            connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &k->eventBase_, nullptr)) {
        error = "the X server has no keyboard extension (XKB)";
        return nullptr;
    }
    if (!k->Reload()) {
        error = "cannot read the keyboard layout";
        return nullptr;
    }
    k->keys_.OpenCompose();
    // Hear of a new layout, and see a held key's repeats as presses without releases between.
    constexpr std::uint16_t events =
        XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    constexpr std::uint16_t parts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
        XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts,
                          nullptr);
    auto flags = xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                          XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                          XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
    xcb_discard_reply(connection, flags.sequence);
    return k;
}

std::unique_ptr<Keyboard> Keyboard::FromKeymap(int fd, std::uint32_t size, std::string& error) {
    std::unique_ptr<Keyboard> k(new Keyboard());
    if (!k->keys_.ReadKeymap(fd, size)) {
        error = "cannot read the compositor's keyboard layout";
        return nullptr;
    }
    k->keys_.OpenCompose();
    return k;
}

Keyboard::~Keyboard() = default;

bool Keyboard::Reload() {
    if (!connection_) {
        return false; // a compositor's keymap comes anew as a whole
    }
    device_ = xkb_x11_get_core_keyboard_device_id(connection_);
    if (device_ < 0 || !keys_.Context()) {
        return false;
    }
    return keys_.TakeKeymap(xkb_x11_keymap_new_from_device(keys_.Context(), connection_, device_,
                                                           XKB_KEYMAP_COMPILE_NO_FLAGS));
}

TranslatedKey Keyboard::Translate(xcb_keycode_t code, std::uint16_t state) {
    // The core state holds the real modifiers in its low byte.
    xkb_state_update_mask(keys_.State(), state & 0xFF, 0, 0, 0, 0, GroupOf(state));
    TranslatedKey key;
    key.shift = state & ShiftMask;
    key.ctrl = state & ControlMask;
    key.alt = state & AltMask;
    key.vk = keys_.VirtualKey(code);
    return key;
}

TranslatedKey Keyboard::Press(xcb_keycode_t code, std::uint16_t state) {
    TranslatedKey key = Translate(code, state);
    keys_.Type(code, key);
    return key;
}

std::string Keyboard::LayoutName(std::uint16_t state) const {
    xkb_layout_index_t count = xkb_keymap_num_layouts(keys_.Keymap());
    const char* name =
        count ? xkb_keymap_layout_get_name(keys_.Keymap(), GroupOf(state) % count) : nullptr;
    return name ? name : "";
}

bool Keyboard::ServerState(std::uint16_t& state) const {
    if (!connection_) {
        return false; // a compositor's keymap: its state comes with each key
    }
    xcb_xkb_get_state_reply_t* reply = xcb_xkb_get_state_reply(
        connection_, xcb_xkb_get_state(connection_, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (!reply) {
        return false;
    }
    state = std::uint16_t((reply->mods & 0xFF) | ((reply->group & 3) << 13));
    std::free(reply);
    return true;
}

TranslatedKey Keyboard::Release(xcb_keycode_t code, std::uint16_t state) {
    return Translate(code, state);
}

bool Keyboard::Repeats(xcb_keycode_t code) const {
    return keys_.Keymap() && xkb_keymap_key_repeats(keys_.Keymap(), code) != 0;
}

} // namespace host::x11
