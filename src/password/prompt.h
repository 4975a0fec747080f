// The password check on wake: the prompt and its wrong-password notice.
#pragma once

#include "platform/types.h"

namespace password {

struct PromptState {
    bool NoticeOpen = false;
    bool NoticeAnswered = false;
};

extern PromptState Prompt;

win16::INT CheckPasswordOnWake(win16::HWND window);
// 1 when the saver may close, 0 when it must go on.

win16::BOOL DLGGETPASSWORD(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                           win16::LPARAM lParam);

win16::BOOL DLGINVALIDPASSWORD(win16::HWND dialog, win16::UINT message, win16::WPARAM wParam,
                               win16::LPARAM lParam);

} // namespace password
