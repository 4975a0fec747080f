// What the X and the Wayland keyboards do alike with xkbcommon: the keymap and its state, the
// locale's compose table, and a key's virtual-key code and the text it types.
#pragma once

#include "platform/host.h"

#include <cstdint>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace host::xkb {

struct TranslatedKey {
    int vk = 0;
    bool alt = false, shift = false, ctrl = false;
    std::string text; // UTF-8; empty for keys that type nothing
};

class Keys {
  public:
    Keys();
    ~Keys();
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;

    bool TakeKeymap(xkb_keymap* keymap);
    // Uses the keymap, in a state of its own, from now on; false when it is null or has no
    // state, and the keymap before it stays.

    bool ReadKeymap(int fd, std::uint32_t size);
    // The same for a keymap in xkb's text format in the descriptor, as a compositor hands it
    // over, reading no more than the file holds.

    void OpenCompose();
    // The locale's compose table, or the C locale's, for dead keys.

    int VirtualKey(std::uint32_t code) const;
    // The key's own symbol's code first (the keypad follows Num Lock), then its unshifted
    // one's, then the first layout's, so that every key of any layout has one; 0xFF for a key
    // with none.

    void Type(std::uint32_t code, TranslatedKey& key);
    // The text a key going down types into `key`, through the compose table; nothing while a
    // dead key waits, nor with Alt or Ctrl, which make it a command.

    xkb_context* Context() const { return context_; }
    xkb_keymap* Keymap() const { return keymap_; }
    xkb_state* State() const { return state_; }

  private:
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
};

bool KeyEvents(TranslatedKey& key, bool pressed, bool repeat, int window, win16::HostEvent& down,
               win16::HostEvent& text);
// The platform's KeyDown or KeyUp for a key and, true, for a press that typed something its
// Text; what it typed is wiped from `key`.

} // namespace host::xkb
