// SDL key codes to the old system's virtual-key codes.
#pragma once

#include <SDL_keyboard.h>

namespace host {

int VirtualKeyOf(SDL_Keycode key);
// The virtual-key code of a key; every key has one, so every key can wake the saver.

} // namespace host
