// The millisecond clock.
#pragma once

#include "platform/types.h"

namespace win16 {

DWORD GetTickCount();
// Milliseconds since the host's clock started, unsigned 32-bit, wrapping.

} // namespace win16
