// The settings dialog needs the dialog manager; until it exists, configuration mode says so.
#include "saver/config_dialog.h"

#include <cstdio>

namespace saver {

using namespace win16;

BOOL SCREENSAVERCONFIGUREDIALOG(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

INT RegisterConfigClasses(HINSTANCE) {
    return 1;
}

void ShowConfigDialog(HINSTANCE, HWND, FARPROC) {
    std::fputs("dintels: the settings dialog is not available yet\n", stderr);
}

} // namespace saver
