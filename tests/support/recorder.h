// A window that writes down every message it gets, for message-sequence tables.
#pragma once

#include "platform/types.h"

#include <vector>

namespace testing_support {

struct Call {
    win16::HWND window;
    win16::UINT message;
    win16::WPARAM wParam;
    win16::LPARAM lParam;
    bool operator==(const Call&) const = default;
};

extern std::vector<Call> Calls;

win16::HWND MakeRecordingWindow(win16::DWORD style, win16::DWORD exStyle, int x, int y, int w,
                                int h);
// Registers the recording class if needed and makes a window of it; it answers as DefWindowProc.

std::vector<win16::UINT> MessagesTo(win16::HWND window);

void DrainQueue();
// Takes every queued message without dispatching it.

} // namespace testing_support
