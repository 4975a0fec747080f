// Key codes with their modifier state become virtual keys and typed text, by the server's layout.
#pragma once

#include "host/xkb/keys.h"

#include <cstdint>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace host::x11 {

using xkb::TranslatedKey;

class Keyboard {
  public:
    static std::unique_ptr<Keyboard> Open(xcb_connection_t* connection, std::string& error);
    // The core keyboard's layout and the locale's compose table; null without the XKB extension.

    static std::unique_ptr<Keyboard> FromKeymap(int fd, std::uint32_t size, std::string& error);
    // A keymap in xkb's text format, as a Wayland compositor hands it over (its bytes in the
    // descriptor), with the locale's compose table. Key codes and states are read as X's.

    ~Keyboard();

    TranslatedKey Press(xcb_keycode_t code, std::uint16_t state);
    // A key going down with the modifier and group state from its event; feeds dead keys.

    TranslatedKey Release(xcb_keycode_t code, std::uint16_t state);

    bool Repeats(xcb_keycode_t code) const;
    // Whether the keymap has the key type again while it is held.

    std::string LayoutName(std::uint16_t state) const;
    // The name of the layout that the group in this state selects; empty when unknown.

    bool ServerState(std::uint16_t& state) const;
    // The keyboard's modifiers (Lock among them while Caps Lock is on) and group as the server
    // has them now, in an event's form: what a key did to them shows in no event's state
    // until the next key.

    bool Reload();
    // Takes the layout again after the server said it changed.

    std::uint8_t EventBase() const { return eventBase_; }
    // The first event number of the XKB extension, whose events announce a new layout.

  private:
    Keyboard() = default;
    TranslatedKey Translate(xcb_keycode_t code, std::uint16_t state);

    xcb_connection_t* connection_ = nullptr;
    std::int32_t device_ = -1;
    std::uint8_t eventBase_ = 0;
    xkb::Keys keys_;
};

} // namespace host::x11
