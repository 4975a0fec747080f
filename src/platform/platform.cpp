// One place that knows every module of the platform that keeps state.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/module.h"
#include "platform/system.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/help.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/system_info.h"
#include "platform/user/window_manager.h"

namespace win16 {

// Gives the platform a host and resets its modules one after another. The host is set before any
// reset runs. The control classes and, inside dialogs::Reset, the dialog class are registered
// after the window manager's reset, so the order of these calls matters.
void StartPlatform(Host& host, std::size_t memoryLimit) {
    SetHost(&host);
    window_manager::Reset();
    controls::Register();
    controls::Reset();
    dialogs::Reset();
    help::Reset();

    message_queue::Reset();
    input::Reset();
    gdi::Reset();
    screen::Reset();
    global_heap::Reset(memoryLimit);
    module::Reset();
    hooks::Reset();
}

} // namespace win16
