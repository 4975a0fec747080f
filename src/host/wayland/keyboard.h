// Wayland key codes become virtual keys and typed text by the keymap the compositor sends, in
// the modifier state it sends beside them.
#pragma once

#include "host/xkb/keys.h"

#include <cstdint>
#include <string>

namespace host::wayland {

using xkb::TranslatedKey;

class Keyboard {
  public:
    Keyboard();

    bool TakeKeymap(int fd, std::uint32_t size);
    // Reads the compositor's keymap from its descriptor, which it closes; false when it
    // cannot be read, and the keymap before it stays.

    void TakeModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                       std::uint32_t group);

    TranslatedKey Press(std::uint32_t key);
    // A key going down (evdev's code, as wl_keyboard gives it); feeds dead keys.
    TranslatedKey Release(std::uint32_t key);

    bool Repeats(std::uint32_t key) const;
    // Whether the keymap has the key type again while it is held.

    bool CapsLock() const;
    std::string LayoutName() const;
    // The active layout's name; empty when unknown.

  private:
    TranslatedKey Translate(std::uint32_t key);

    xkb::Keys keys_;
};

} // namespace host::wayland
