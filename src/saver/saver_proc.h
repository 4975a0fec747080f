// The saver window's procedure: the terrain on a timer, and the out-of-memory display.
#pragma once

#include "platform/types.h"

namespace saver {

constexpr win16::UINT SaverTimerId = 200;
constexpr win16::INT ImpactsPerTick = 100;
constexpr win16::UINT FailureTickInterval = 10000;

struct SaverProcState {
    win16::UINT TickInterval = 0;
    bool SaverTimerRunning = false;
    bool TerrainFailed = false;
};

extern SaverProcState SaverProc;

win16::LRESULT SCREENSAVERPROC(win16::HWND window, win16::UINT message, win16::WPARAM wParam,
                               win16::LPARAM lParam);

void DrawFailureMessage(win16::HWND window, win16::HDC dc);
// Black screen and the out-of-memory message at a random place; on the first call it also
// slows the timer to 10 seconds and releases the terrain.

} // namespace saver
