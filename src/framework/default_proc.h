// The saver window's default processing: when input wakes the saver, and how it closes.
#pragma once

#include "platform/types.h"

namespace framework {

constexpr int MouseWakeDistance = 3;

struct DefaultProcState {
    bool MouseAnchorValid = false;
    win16::POINT MouseAnchor;
    bool WakeInProgress = false;
};

extern DefaultProcState DefaultProc;

win16::LRESULT SaverDefaultProc(win16::HWND window, win16::UINT message, win16::WPARAM wParam,
                                win16::LPARAM lParam);

win16::LRESULT TrackPointer(win16::HWND window, win16::UINT message, win16::WPARAM wParam,
                            win16::LPARAM lParam);
// Arms pointer tracking, or wakes the saver once the pointer is more than 3 pixels away.

void NudgeCursor();
// Moves the pointer by a pixel after a button press, within the screen.

win16::LRESULT AttemptWake(win16::HWND window, win16::UINT message, win16::WPARAM wParam,
                           win16::LPARAM lParam);
// The wake sequence: the password check, then the close request; one at a time.

} // namespace framework
