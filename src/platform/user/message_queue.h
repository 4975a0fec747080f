// The message queue, timers and the message loop's calls.
#pragma once

#include "platform/far_pointer.h"
#include "platform/types.h"

namespace win16 {

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the window; FALSE when the queue is full.

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
// Takes the next message, waiting for one; FALSE when it is the quit request.

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Takes the next queued message without waiting; FALSE when there is none.

BOOL TranslateMessage(const MSG* msg);
// Queues WM_CHAR for the control keys (Backspace, Tab, Enter, Escape, Ctrl+letter).

LRESULT DispatchMessage(const MSG* msg);
// Hands the message to its window's procedure and returns the result.

void PostQuitMessage(INT status);
// Makes GetMessage return FALSE with the status in wParam once the queue is empty.

UINT SetTimer(HWND window, UINT id, UINT intervalMs, FARPROC callback);
// Starts or restarts a timer; interval 0 fires 60 times a second, as many times a frame as the
// host's frames carry. Returns nonzero on success.

BOOL KillTimer(HWND window, UINT id);

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

namespace message_queue {

void Reset();
void NeedPaint(HWND window);
// Arranges for WM_PAINT (with its background erase) to reach the window when the queue is empty.

void ValidatePaint(HWND window);
// Runs the background erase if it is pending and ends the paint request.

void ForgetWindow(HWND window);
// Drops the window's queued messages, timers and paint request.

int TimerCount();

int TimerInterval(HWND window, UINT id);
// The timer's interval in milliseconds, or -1 when the window has no such timer.

} // namespace message_queue
} // namespace win16
