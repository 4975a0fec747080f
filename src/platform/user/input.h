// Input from the host as messages, and the pointer.
#pragma once

#include "platform/types.h"

namespace win16 {

BOOL GetCursorPos(POINT* point);
// The pointer's position in screen pixels.

void SetCursorPos(INT x, INT y);
// Moves the pointer, kept on the screen, and makes a WM_MOUSEMOVE as a real move would.

HCURSOR SetCursor(HCURSOR cursor);
// Sets the pointer's shape; 0 shows none. Returns the previous shape.

HCURSOR LoadCursor(HINSTANCE instance, UINT id);
// A system pointer shape for instance 0; the program itself holds none.

constexpr UINT IDC_ARROW = 0x7F00;

HWND SetCapture(HWND window);
void ReleaseCapture();

void MessageBeep(UINT type);

INT GetKeyState(INT vk);
// Bit 15 set while the key is held; for VK_CAPITAL, bit 0 set while Caps Lock is on.

void TypeWakingKeyInto(HWND window);
// Ours: the character of the key just pressed, if it has not come yet, goes to `window` rather
// than where its key went: a prompt that the key opened takes it as its first character.

INT GetKeyboardLayoutTitle(char* buffer, INT capacity);
// Ours: the name of the active keyboard layout (a character Windows-1252 lacks as '?'), and
// its length; 0 and the empty text when the host does not know it.

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

namespace input {

void Reset();

bool Pump();
// Turns the next waiting host event into messages; true when there was one.

bool KeyDown(int vk);
// Whether the key is held, as far as the host has told.

} // namespace input
} // namespace win16
