// The millisecond clock comes from the host: real time on a display, virtual time headless.
#include "platform/kernel/clock.h"

#include "platform/system.h"

namespace win16 {

DWORD GetTickCount() {
    return TheHost().Clock();
}

} // namespace win16
