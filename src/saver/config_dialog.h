// The settings dialog.
#pragma once

#include "platform/types.h"

namespace saver {

win16::BOOL SCREENSAVERCONFIGUREDIALOG(win16::HWND dialog, win16::UINT message,
                                       win16::WPARAM wParam, win16::LPARAM lParam);

win16::INT RegisterConfigClasses(win16::HINSTANCE instance);
// The settings dialog uses only standard controls: nothing to register, always 1.

void ShowConfigDialog(win16::HINSTANCE instance, win16::HWND owner, win16::FARPROC procedure);
// Runs dialog 2003 modally with the procedure instance.

} // namespace saver
