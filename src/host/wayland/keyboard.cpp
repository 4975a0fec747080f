// xkbcommon keeps the state from the compositor's modifier events; each key is looked up in it.
#include "host/wayland/keyboard.h"

#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

namespace host::wayland {
namespace {

// Wayland's key codes are evdev's; XKB's are eight more.
constexpr std::uint32_t EvdevOffset = 8;

// xkbcommon answers -1 for a modifier the keymap does not know, so only an answer above 0 counts
// as active.
bool Active(xkb_state* state, const char* modifier) {
    return xkb_state_mod_name_is_active(state, modifier, XKB_STATE_MODS_EFFECTIVE) > 0;
}

} // namespace

Keyboard::Keyboard() {
    keys_.OpenCompose();
}

bool Keyboard::TakeKeymap(int fd, std::uint32_t size) {
    bool taken = keys_.ReadKeymap(fd, size);
    // Closed whether or not the keymap could be read, or each new keymap would leave a descriptor
    // open.
    close(fd);
    return taken;
}

void Keyboard::TakeModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                             std::uint32_t group) {
    // There is no state before a first keymap has been read; modifiers that come earlier are
    // dropped.
    if (keys_.State()) {
        // The group goes in as the locked layout, with the depressed and latched ones at 0, so
        // that it alone decides the effective layout.
        xkb_state_update_mask(keys_.State(), depressed, latched, locked, 0, 0, group);
    }
}

// Only looks the key up in the present state, so Release can share it; the text and the dead keys
// are left to Press.
TranslatedKey Keyboard::Translate(std::uint32_t key) {
    TranslatedKey k;
    k.vk = 0xFF; // a key without a keymap still counts
    if (xkb_state* state = keys_.State()) {
        k.shift = Active(state, XKB_MOD_NAME_SHIFT);
        k.ctrl = Active(state, XKB_MOD_NAME_CTRL);
        k.alt = Active(state, XKB_MOD_NAME_ALT);
        k.vk = keys_.VirtualKey(key + EvdevOffset);
    }
    return k;
}

TranslatedKey Keyboard::Press(std::uint32_t key) {
    TranslatedKey k = Translate(key);
    if (keys_.State()) {
        keys_.Type(key + EvdevOffset, k);
    }
    return k;
}

TranslatedKey Keyboard::Release(std::uint32_t key) {
    return Translate(key);
}

bool Keyboard::Repeats(std::uint32_t key) const {
    return keys_.Keymap() && xkb_keymap_key_repeats(keys_.Keymap(), key + EvdevOffset) != 0;
}

bool Keyboard::CapsLock() const {
    // Asks for the locked part alone, where Translate asks for the effective modifiers.
    return keys_.State() && xkb_state_mod_name_is_active(keys_.State(), XKB_MOD_NAME_CAPS,
                                                         XKB_STATE_MODS_LOCKED) > 0;
}

std::string Keyboard::LayoutName() const {
    xkb_state* state = keys_.State();
    if (!state) {
        return {};
    }
    // The first layout effective in the state gives the name; one the keymap leaves unnamed gives
    // an empty string.
    for (xkb_layout_index_t i = 0; i < xkb_keymap_num_layouts(keys_.Keymap()); ++i) {
        if (xkb_state_layout_index_is_active(state, i, XKB_STATE_LAYOUT_EFFECTIVE) > 0) {
            const char* name = xkb_keymap_layout_get_name(keys_.Keymap(), i);
            return name ? name : "";
        }
    }
    return {};
}

} // namespace host::wayland
