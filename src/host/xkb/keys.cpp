// One keymap's state and compose table; each key is looked up in the state as it stands.
#include "host/xkb/keys.h"

#include "host/xkb/key_codes.h"

#include <algorithm>
#include <cstdlib>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace host::xkb {
namespace {

// What a key typed, wiped once it has been copied out: it may be part of a password.
struct TypedText {
    char bytes[64] = {};
    // explicit_bzero, because a plain memset of a dying object may be optimised away; as a
    // destructor it covers each return path of Type.
    ~TypedText() { explicit_bzero(bytes, sizeof bytes); }
};

// The first variable that is set and not empty wins, so an empty LC_ALL falls through to LC_CTYPE
// and then LANG.
const char* ComposeLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v) {
            return v;
        }
    }
    return "C";
}

} // namespace

Keys::Keys() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

Keys::~Keys() {
    xkb_compose_state_unref(compose_);
    xkb_compose_table_unref(composeTable_);
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

// Takes over the caller's reference to the keymap, releasing it on failure. The new state is made
// before the old pair is let go, so a failure leaves the old pair usable.
bool Keys::TakeKeymap(xkb_keymap* keymap) {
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

bool Keys::ReadKeymap(int fd, std::uint32_t size) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        size = 0;
    }
    // Touching mapped pages past the file's end would raise SIGBUS, so the file's real size bounds
    // the claimed one: 50000 claimed of a 40000-byte file maps 40000. The 16 MiB cap comes before
    // the cast, so a huge file size cannot wrap.
    size = std::min<std::uint32_t>(size, std::uint32_t(std::min<off_t>(st.st_size, 1 << 24)));
    // mmap refuses a length of zero, so an empty size goes straight to the failure path. The
    // descriptor is left open for the caller.
    void* text = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    if (text == MAP_FAILED || !context_) {
        if (text != MAP_FAILED) {
            munmap(text, size);
        }
        return false;
    }
    // The text ends with a zero, which not every xkbcommon takes for its end.
    const char* bytes = static_cast<const char*>(text);
    xkb_keymap* keymap =
        xkb_keymap_new_from_buffer(context_, bytes, strnlen(bytes, size), XKB_KEYMAP_FORMAT_TEXT_V1,
                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    return TakeKeymap(keymap);
}

void Keys::OpenCompose() {
    if (!context_) {
        return;
    }
    composeTable_ =
        xkb_compose_table_new_from_locale(context_, ComposeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!composeTable_) {
        composeTable_ =
            xkb_compose_table_new_from_locale(context_, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    }
    // With neither table, compose_ stays null and Type uses each key's own text.
    if (composeTable_) {
        compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
    }
}

int Keys::VirtualKey(std::uint32_t code) const {
    int vk = VirtualKeyOf(xkb_state_key_get_one_sym(state_, code));
    // Shift+1 on a US layout gives exclam, which has no code, so level 0 supplies 1 and 0x31. A
    // Cyrillic letter has none at either level, and layout 0 decides. Once vk is set, the
    // remaining passes change nothing.
    for (xkb_layout_index_t layout : {xkb_state_key_get_layout(state_, code), 0u}) {
        const xkb_keysym_t* syms = nullptr;
        if (vk == 0 && xkb_keymap_key_get_syms_by_level(keymap_, code, layout, 0, &syms) > 0) {
            vk = VirtualKeyOf(syms[0]);
        }
    }
    return vk ? vk : 0xFF;
}

void Keys::Type(std::uint32_t code, TranslatedKey& key) {
    xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, code);
    TypedText typed;
    // A modifier's symbol is ignored by the compose state, so Shift pressed between a dead key and
    // its letter does not break the sequence.
    if (compose_ && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_)) {
        case XKB_COMPOSE_COMPOSING:
            return;
        case XKB_COMPOSE_COMPOSED:
            // The text has to be read before the reset, which discards the finished sequence.
            xkb_compose_state_get_utf8(compose_, typed.bytes, sizeof typed.bytes);
            xkb_compose_state_reset(compose_);
            key.text = typed.bytes;
            return;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(compose_);
            return;
        case XKB_COMPOSE_NOTHING:
            break;
        }
    }
    // Control characters come from the key itself.
    if (key.alt || key.ctrl) {
        return;
    }
    xkb_state_key_get_utf8(state_, code, typed.bytes, sizeof typed.bytes);
    unsigned char first = static_cast<unsigned char>(typed.bytes[0]);
    // The unsigned byte matters: é starts with 0xC3, which would be negative in a signed char and
    // fail the test. Empty text has a first byte of 0 and is dropped, as are Return (0x0D) and
    // Delete (0x7F).
    if (first >= 0x20 && first != 0x7F) {
        key.text = typed.bytes;
    }
}

bool KeyEvents(TranslatedKey& key, bool pressed, bool repeat, int window, win16::HostEvent& down,
               win16::HostEvent& text) {
    down.kind = pressed ? win16::HostEvent::Kind::KeyDown : win16::HostEvent::Kind::KeyUp;
    down.window = window;
    down.vk = key.vk;
    down.alt = key.alt;
    down.shift = key.shift;
    down.ctrl = key.ctrl;
    down.repeat = repeat;
    // `text` is left untouched whenever this returns false, so the caller may use it only after
    // true.
    if (!pressed || key.text.empty()) {
        return false;
    }
    text.kind = win16::HostEvent::Kind::Text;
    text.window = window;
    text.text = key.text;
    // The wipe must follow the assignment above. It zeroes the bytes but keeps the string's
    // length, so key.text is not empty afterwards.
    explicit_bzero(key.text.data(), key.text.size());
    return true;
}

} // namespace host::xkb
