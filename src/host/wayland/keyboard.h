// Wayland key codes become virtual keys and typed text by the keymap the compositor sends, in
// the modifier state it sends beside them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace host::wayland {

struct TranslatedKey {
    int vk = 0;
    bool alt = false, shift = false, ctrl = false;
    std::string text; // UTF-8; empty for keys that type nothing
};

class Keyboard {
  public:
    Keyboard();
    ~Keyboard();

    bool TakeKeymap(int fd, std::uint32_t size);
    // Reads the compositor's keymap from its descriptor, which it closes; false when it
    // cannot be read, and the keymap before it stays.

    void TakeModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                       std::uint32_t group);

    TranslatedKey Press(std::uint32_t key);
    // A key going down (evdev's code, as wl_keyboard gives it); feeds dead keys.
    TranslatedKey Release(std::uint32_t key);

    bool CapsLock() const;
    std::string LayoutName() const;
    // The active layout's name; empty when unknown.

  private:
    TranslatedKey Translate(std::uint32_t key);

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
};

} // namespace host::wayland
