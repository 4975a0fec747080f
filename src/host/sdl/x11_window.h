// The few X11 calls SDL does not make for us, through the libX11 that SDL has loaded.
#pragma once

struct SDL_Window;

namespace host::x11 {

void IgnoreErrors();
// Replaces Xlib's default error handler, which ends the process on any protocol error (a reply
// about a window another client has just destroyed), by one that ignores them: a saver that
// locks the screen must not end that way. Called before SDL starts, so that the handler SDL
// installs passes errors on to this one, and again before every wait.

unsigned long ScreenSaverWindow();
// $XSCREENSAVER_WINDOW when it names a window, else the root window; 0 without a display.

void WatchStructure(SDL_Window* window);
// Asks the X server to report the window's resizes and destruction (StructureNotifyMask).

bool Exists(SDL_Window* window);
// Whether the X window behind it is still there.

} // namespace host::x11
