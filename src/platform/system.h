// The host the platform runs on, chosen once at start-up.
#pragma once

#include "platform/host.h"

namespace win16 {

void SetHost(Host* host);
// Makes `host` the one the platform draws on and takes input from.

Host& TheHost();
// The host set last; the platform cannot run without one.

} // namespace win16
