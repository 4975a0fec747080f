// xkbcommon keeps the state from the compositor's modifier events; each key is looked up in it.
#include "host/wayland/keyboard.h"

#include "host/x11/key_codes.h"

#include <cstdlib>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace host::wayland {
namespace {

// Wayland's key codes are evdev's; XKB's are eight more.
constexpr std::uint32_t EvdevOffset = 8;

// What a key typed, wiped once it has been copied out: it may be part of a password.
struct TypedText {
    char bytes[64] = {};
    ~TypedText() { explicit_bzero(bytes, sizeof bytes); }
};

const char* ComposeLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v) {
            return v;
        }
    }
    return "C";
}

} // namespace

Keyboard::Keyboard() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    if (!context_) {
        return;
    }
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

bool Keyboard::TakeKeymap(int fd, std::uint32_t size) {
    void* text = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (text == MAP_FAILED || !context_) {
        return false;
    }
    // The text ends in a zero byte, which the size counts.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(
        context_, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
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

void Keyboard::TakeModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                             std::uint32_t group) {
    if (state_) {
        xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
    }
}

TranslatedKey Keyboard::Translate(std::uint32_t key) {
    TranslatedKey k;
    k.vk = 0xFF; // a key without a code of its own, or without a keymap, still counts
    if (!state_) {
        return k;
    }
    const xkb_keycode_t code = key + EvdevOffset;
    k.shift =
        xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
    k.ctrl = xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    k.alt = xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
    // The key's own symbol first, then its unshifted one, then the one of the first layout,
    // so that every key of any layout has a code.
    int vk = host::x11::VirtualKeyOf(xkb_state_key_get_one_sym(state_, code));
    for (xkb_layout_index_t layout : {xkb_state_key_get_layout(state_, code), 0u}) {
        const xkb_keysym_t* syms = nullptr;
        if (vk == 0 && xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &syms) > 0) {
            vk = host::x11::VirtualKeyOf(syms[0]);
        }
    }
    k.vk = vk ? vk : 0xFF;
    return k;
}

TranslatedKey Keyboard::Press(std::uint32_t key) {
    TranslatedKey k = Translate(key);
    if (!state_) {
        return k;
    }
    const xkb_keycode_t code = key + EvdevOffset;
    xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, code);
    TypedText typed;
    if (compose_ && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_)) {
        case XKB_COMPOSE_COMPOSING:
            return k;
        case XKB_COMPOSE_COMPOSED:
            xkb_compose_state_get_utf8(compose_, typed.bytes, sizeof typed.bytes);
            xkb_compose_state_reset(compose_);
            k.text = typed.bytes;
            return k;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(compose_);
            return k;
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    // Alt+letter and Ctrl+letter are commands, not typing.
    if (k.alt || k.ctrl) {
        return k;
    }
    xkb_state_key_get_utf8(state_, code, typed.bytes, sizeof typed.bytes);
    unsigned char first = static_cast<unsigned char>(typed.bytes[0]);
    if (first >= 0x20 && first != 0x7F) {
        k.text = typed.bytes;
    }
    return k;
}

TranslatedKey Keyboard::Release(std::uint32_t key) {
    return Translate(key);
}

bool Keyboard::CapsLock() const {
    return state_ &&
           xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}

std::string Keyboard::LayoutName() const {
    if (!state_) {
        return {};
    }
    for (xkb_layout_index_t i = 0; i < xkb_keymap_num_layouts(keymap_); ++i) {
        if (xkb_state_layout_index_is_active(state_, i, XKB_STATE_LAYOUT_EFFECTIVE) > 0) {
            const char* name = xkb_keymap_layout_get_name(keymap_, i);
            return name ? name : "";
        }
    }
    return {};
}

} // namespace host::wayland
