// The standard control classes: BUTTON, EDIT and STATIC.
#pragma once

#include "platform/types.h"

namespace win16::controls {

void Register();
// Registers the classes; the platform does it at start-up.

void Reset();
// Forgets every control's state.

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool TakesUtf8(HWND window);
// An edit field of ES_UTF8 style: typed text reaches it as UTF-8 bytes, not Windows-1252.

void Notify(HWND control, WORD code);
// Tells the control's parent, as WM_COMMAND with the control's id.

void Repaint(HWND window);
// Asks for WM_PAINT.

LRESULT DefControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// What every control does alike: paints its own background, repaints after a new text or a
// change of enabling; the rest goes to DefWindowProc.

void ResetButtons();
void ResetEdits();
void ResetStatics();

} // namespace win16::controls
