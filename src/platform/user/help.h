// The help viewer: a window that shows one topic of a help file of our own.
#pragma once

#include "platform/types.h"

#include <string>

namespace win16 {

constexpr UINT HELP_CONTEXT = 1;
constexpr UINT HELP_QUIT = 2;

BOOL WinHelp(HWND window, const char* file, UINT command, DWORD data);
// HELP_CONTEXT opens the viewer at the topic numbered `data`; HELP_QUIT closes it.
// FALSE when the file or the topic cannot be found.

namespace help {

void SetDirectory(const std::string& directory);
// Where help files are looked for.

HWND Viewer();
// The open viewer window, or 0.

int ViewerOffset();
// How far down the open viewer's text is scrolled, in pixels.

void Reset();

} // namespace help
} // namespace win16
