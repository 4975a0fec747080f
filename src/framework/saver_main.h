// Start-up: what both modes share, the choice of mode, and the saver window.
#pragma once

#include "platform/types.h"

namespace framework {

enum class RunMode { SaverMode, ConfigureOwned, ConfigureUnowned };

struct FrameworkState {
    win16::HINSTANCE SaverInstance = 0;
    win16::UINT HelpMessage = 0;
    win16::FARPROC HelpHookInstance = nullptr;
    win16::HHOOK PreviousFilterHook = 0;
    win16::HWND SaverWindow = 0;
};

extern FrameworkState Framework;

using RegisterPenAppProc = void (*)(win16::WORD flags, win16::BOOL registering);

win16::INT SaverMain(win16::HINSTANCE instance, win16::HINSTANCE previous, const char* command,
                     win16::INT show);
// Runs the mode the command text asks for and returns the exit status.

RunMode SelectRunMode(const char* command);
// "/s", "-s", "s" run the saver; "/c", "-c", "c" the owned settings; anything else unowned.

int CreateSaverWindow(win16::HINSTANCE instance, win16::HINSTANCE previous);
// Registers the class and makes the topmost full-screen window; 1 when it exists.

int RunConfigDialog(win16::HINSTANCE instance, bool owned);
// Shows the settings dialog; 1 when its procedure could be made callable.

} // namespace framework
