// The password check on wake.
#pragma once

#include "platform/types.h"

namespace password {

win16::INT CheckPasswordOnWake(win16::HWND window);
// 1 when the saver may close, 0 when it must go on.

} // namespace password
