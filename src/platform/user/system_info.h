// System metrics, registered messages, system icons and hooks.
#pragma once

#include "platform/types.h"

namespace win16 {

INT GetSystemMetrics(INT index);
// Screen width and height in pixels; the pen extension's module handle (0: none).

UINT RegisterWindowMessage(const char* text);
// The same number, from 0xC000 up, for every registration of the same text (case ignored).

HICON LoadIcon(HINSTANCE instance, UINT id);
// A system icon for instance 0; the program itself holds no icons, so 0 for it.

constexpr UINT IDI_HAND = 0x7F01;
constexpr UINT IDI_QUESTION = 0x7F02;
constexpr UINT IDI_EXCLAMATION = 0x7F03;
constexpr UINT IDI_ASTERISK = 0x7F04;

constexpr INT WH_MSGFILTER = -1;
constexpr INT MSGF_DIALOGBOX = 0;
constexpr INT MSGF_MESSAGEBOX = 1;
constexpr INT MSGF_MENU = 2;

HHOOK SetWindowsHook(INT kind, HOOKPROC procedure);
// Installs a filter in front of the others; returns the one installed before (0: none).

BOOL UnhookWindowsHook(INT kind, HOOKPROC procedure);

LRESULT DefHookProc(INT code, WPARAM wParam, LPARAM lParam, HHOOK* next);
// Offers the message to the filter `*next` names and returns its answer; 0 when there is none.

namespace hooks {

void Reset();

BOOL CallMessageFilter(MSG* msg, INT code);
// Offers a message that an inner loop took to the filters; TRUE when one dealt with it.

int Installed();

} // namespace hooks
} // namespace win16
