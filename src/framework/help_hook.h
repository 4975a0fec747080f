// The F1 filter: F1 in a dialog becomes the registered help request, posted to the dialog.
#pragma once

#include "platform/types.h"

namespace framework {

win16::LRESULT HELPMESSAGEFILTERHOOKFUNCTION(win16::INT code, win16::WPARAM wParam,
                                             win16::LPARAM lParam);

win16::HWND FindHelpTarget(win16::HWND window);
// The first window, climbing from this one through its parents, that is not a child.

} // namespace framework
