// The settings dialog and the related-programs dialog.
#pragma once

#include "platform/types.h"

namespace saver {

struct ConfigDialogState {
    win16::HWND SetPasswordButton = 0;
    win16::HWND OkButton = 0;
};

extern ConfigDialogState ConfigDialog;

win16::BOOL SCREENSAVERCONFIGUREDIALOG(win16::HWND dialog, win16::UINT message,
                                       win16::WPARAM wParam, win16::LPARAM lParam);

win16::BOOL DLGRELATED(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                       win16::LPARAM lParam);

win16::INT RegisterConfigClasses(win16::HINSTANCE instance);
// The settings dialog uses only standard controls: nothing to register, always 1.

} // namespace saver
