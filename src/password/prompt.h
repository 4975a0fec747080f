// The password check on wake: the prompt and its wrong-password notice.
#pragma once

#include "platform/types.h"

namespace password {

struct PromptState {
    bool NoticeOpen = false;
    bool NoticeAnswered = false;
    win16::DWORD NoticeWaitMs = 0; // the lock judges no password for this long after the notice
};

extern PromptState Prompt;

win16::INT CheckPasswordOnWake(win16::HWND window);
// 1 when the saver may close, 0 when it must go on.

win16::BOOL DLGGETPASSWORD(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                           win16::LPARAM lParam);

void InitPrompt(win16::HWND dialog, win16::INT limit);
// The prompt's start: its icon and caption, centred, the field's limit, shown, Close greyed.

win16::BOOL DLGINVALIDPASSWORD(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                               win16::LPARAM lParam);

} // namespace password
