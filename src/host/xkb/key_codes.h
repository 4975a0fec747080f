// Key symbols to the old system's virtual-key codes.
#pragma once

#include <cstdint>

namespace host::xkb {

int VirtualKeyOf(std::uint32_t keysym);
// The virtual-key code of a key symbol; 0 when the symbol has none of its own.

} // namespace host::xkb
