// xkbcommon reads the layout from the server; each event's own state decides the level, so a key
// forwarded by another process translates exactly as one taken here.
#include "host/x11/keyboard.h"

#include "host/x11/key_codes.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>

namespace host::x11 {
namespace {

constexpr std::uint16_t ShiftMask = 0x01, ControlMask = 0x04, AltMask = 0x08;

// What a key typed, wiped once it has been copied out: it may be part of a password.
struct TypedText {
    char bytes[64] = {};
    ~TypedText() { explicit_bzero(bytes, sizeof bytes); }
};

xkb_layout_index_t GroupOf(std::uint16_t state) {
    return (state >> 13) & 3; // the core state holds the group in bits 13 and 14
}

const char* ComposeLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v) {
            return v;
        }
    }
    return "C";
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
    k->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!k->context_ || !k->Reload()) {
        error = "cannot read the keyboard layout";
        return nullptr;
    }
    k->OpenCompose();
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
    // Only what the file holds is read, whatever size it came with.
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        size = 0;
    }
    size = std::min<std::uint32_t>(size, std::uint32_t(std::min<off_t>(st.st_size, 1 << 24)));
    void* text = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    k->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (text != MAP_FAILED && k->context_) {
        // The text ends with a zero, which not every xkbcommon takes for its end.
        const char* bytes = static_cast<const char*>(text);
        k->keymap_ =
            xkb_keymap_new_from_buffer(k->context_, bytes, strnlen(bytes, size),
                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (text != MAP_FAILED) {
        munmap(text, size);
    }
    k->state_ = k->keymap_ ? xkb_state_new(k->keymap_) : nullptr;
    if (!k->state_) {
        error = "cannot read the compositor's keyboard layout";
        return nullptr;
    }
    k->OpenCompose();
    return k;
}

void Keyboard::OpenCompose() {
    composeTable_ =
        xkb_compose_table_new_from_locale(context_, ComposeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!composeTable_) {
        composeTable_ =
            xkb_compose_table_new_from_locale(context_, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    }
    if (composeTable_) {
        compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
    }
}

Keyboard::~Keyboard() {
    xkb_compose_state_unref(compose_);
    xkb_compose_table_unref(composeTable_);
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

bool Keyboard::Reload() {
    if (!connection_) {
        return false; // a compositor's keymap comes anew as a whole
    }
    device_ = xkb_x11_get_core_keyboard_device_id(connection_);
    if (device_ < 0) {
        return false;
    }
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    return true;
}

TranslatedKey Keyboard::Translate(xcb_keycode_t code, std::uint16_t state) {
    // The core state holds the real modifiers in its low byte.
    xkb_state_update_mask(state_, state & 0xFF, 0, 0, 0, 0, GroupOf(state));
    TranslatedKey key;
    key.shift = state & ShiftMask;
    key.ctrl = state & ControlMask;
    key.alt = state & AltMask;
    // The key's own symbol first (the keypad follows Num Lock), then its unshifted one, then
    // the one of the first layout, so that every key of any layout has a code.
    key.vk = VirtualKeyOf(xkb_state_key_get_one_sym(state_, code));
    for (xkb_layout_index_t layout : {xkb_state_key_get_layout(state_, code), 0u}) {
        const xkb_keysym_t* syms = nullptr;
        if (key.vk == 0 && xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &syms) > 0) {
            key.vk = VirtualKeyOf(syms[0]);
        }
    }
    if (key.vk == 0) {
        key.vk = 0xFF; // a key without a code of its own still counts as a key press
    }
    return key;
}

TranslatedKey Keyboard::Press(xcb_keycode_t code, std::uint16_t state) {
    TranslatedKey key = Translate(code, state);
    xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, code);
    TypedText typed;
    char* text = typed.bytes;
    if (compose_ && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_)) {
        case XKB_COMPOSE_COMPOSING:
            return key;
        case XKB_COMPOSE_COMPOSED:
            xkb_compose_state_get_utf8(compose_, text, sizeof typed.bytes);
            xkb_compose_state_reset(compose_);
            key.text = text;
            return key;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(compose_);
            return key;
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    // Alt+letter and Ctrl+letter are commands, not typing; control characters come from the
    // key itself.
    if (key.alt || key.ctrl) {
        return key;
    }
    xkb_state_key_get_utf8(state_, code, text, sizeof typed.bytes);
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first >= 0x20 && first != 0x7F) {
        key.text = text;
    }
    return key;
}

std::string Keyboard::LayoutName(std::uint16_t state) const {
    xkb_layout_index_t count = xkb_keymap_num_layouts(keymap_);
    const char* name =
        count ? xkb_keymap_layout_get_name(keymap_, GroupOf(state) % count) : nullptr;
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

} // namespace host::x11
