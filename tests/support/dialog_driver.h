// Drives the program's dialogs on the headless host as a person would: keys, text, clicks.
#pragma once

#include "platform/types.h"
#include "support/saver_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

class DialogTest : public SaverTest {
  protected:
    void SetUp() override;

    win16::HWND Open(win16::UINT id, win16::DLGPROC procedure, win16::HWND owner = 0);
    // Makes the dialog as the dialog manager would and runs its initialisation.

    void Key(int vk, bool shift = false, bool alt = false);
    void Type(const std::string& utf8);
    void Click(win16::HWND control);
    // Queues input for the focused window (or the control), then handles everything waiting.

    void Pump();
    // Handles every waiting message, as the innermost dialog's loop would.

    std::string Text(win16::INT id);
    bool Enabled(win16::INT id);
    win16::INT FocusId();
    win16::WORD DefaultId();
    std::string Profile();

    // Each message box that opens is written down and answered with Enter.
    std::vector<std::string> boxes;
    // Runs whenever a nested modal loop waits; the message-box answerer by default.
    std::function<void()> whenWaiting;

    win16::HWND dialog = 0;
};

} // namespace testing_support
