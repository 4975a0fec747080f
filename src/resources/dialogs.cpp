// The six dialogs, their controls in tab order, rectangles in dialog units.
#include "resources/dialogs.h"

#include "resources/strings.h"

namespace resources {
namespace {

using namespace win16;
using K = ControlKind;

// Describes the program's dialogs as constant data. Each dialog is an array of controls plus a
// template that joins it to a dialog number, caption, font, frame style and rectangle. The
// templates are gathered by address in one list, and DialogTemplates hands that list out, so a
// dialog left out of it cannot be found there. The order of rows within an array matters, because
// it is the order in which Tab visits the controls.
constexpr DWORD Frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD Tab = WS_TABSTOP;

// The ids 109, 108, 1001, 1002 and 1003 are repeated as constants in src/saver/config_dialog.cpp,
// so both places must change together. Rows with -1 are fixed labels and the group box; four of
// them share that number, so it cannot pick one out. The group box spans 5 to 184 across and 25 to
// 55 down, which encloses the button ending at 178 and 50.
const ControlTemplate ConfigureControls[] = {
    {1, K::DefPushButton, "OK", WS_GROUP | Tab, 46, 115, 40, 14},
    {2, K::PushButton, "Cancel", Tab, 102, 115, 40, 14},
    {-1, K::GroupBox, "Password Options", 0, 5, 25, 179, 30},
    {109, K::PushButton, "&Set Password...", Tab, 112, 34, 66, 16},
    {108, K::AutoCheckBox, "&Password Protected", Tab, 9, 38, 78, 10},
    {-1, K::Text, "A free screen saver by Velmorth", WS_GROUP, 28, 12, 134, 8},
    {1001, K::AutoCheckBox, "Reset terrain every", Tab, 9, 68, 73, 10},
    {1002, K::Edit, "", WS_BORDER | ES_AUTOHSCROLL | Tab, 86, 67, 21, 12},
    {-1, K::Text, "minutes", WS_GROUP, 111, 70, 26, 8},
    {1003, K::PushButton, "&Related Programs by Velmorth", Tab, 32, 90, 125, 14},
    {-1, K::Text, "Version 1.0", WS_GROUP, 75, 3, 38, 8},
};

// Both descriptions start at 29 and are 244 wide, so they end at 273, the same right edge as the
// introduction at 12 plus 261. A longer text needs a taller row, and everything under it moved
// down.
const ControlTemplate RelatedControls[] = {
    {1, K::DefPushButton, "OK", Tab, 117, 127, 50, 14},
    {-1, K::Text,
     "Velmorth has written other free programs you may like. They can be downloaded from the "
     "same places where you found this screen saver; try them too.",
     0, 12, 5, 261, 34},
    {-1, K::Text, "Drift (DRIFT.SCR)", 0, 12, 42, 89, 8},
    {-1, K::Text,
     "A screen saver of slowly drifting sand dunes, with the same settings and password "
     "protection as this one.",
     0, 29, 53, 244, 29},
    {-1, K::Text, "Slate Clock (SLATECLK.EXE)", 0, 12, 85, 117, 8},
    {-1, K::Text,
     "A small desktop clock drawn in chalk on a slate, which keeps out of the way of your "
     "other windows.",
     0, 29, 96, 244, 27},
};

// Each label stands directly before its edit field because a label's Alt letter passes the focus
// to the next control that can take it: Alt+N lands in field 105. Ids are local to a dialog, so
// 109 is Help here but the password button in the settings.
const ControlTemplate ChangePasswordControls[] = {
    {100, K::Text, "&Old Password:", 0, 4, 3, 80, 14},
    {104, K::Edit, "", WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL | Tab, 84, 3, 80, 14},
    {101, K::Text, "&New Password:", 0, 4, 21, 80, 14},
    {105, K::Edit, "", WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL | Tab, 84, 21, 80, 14},
    {102, K::Text, "&Retype New Password:", 0, 4, 39, 80, 14},
    {106, K::Edit, "", WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL | Tab, 84, 39, 80, 14},
    {1, K::DefPushButton, "OK", Tab, 4, 59, 40, 14},
    {109, K::PushButton, "&Help", Tab, 64, 59, 40, 14},
    {2, K::PushButton, "Cancel", Tab, 124, 59, 40, 14},
};

// The two buttons are centred as a pair: 37 units are free on the left, and 93 plus 40 leaves 37
// of the 170 on the right.
const ControlTemplate GetPasswordControls[] = {
    {-1, K::Text,
     "The screen saver you are using is password protected.  You must type in the screen "
     "saver password to turn off the screen saver.",
     0, 31, 3, 140, 40},
    {103, K::Text, "Password:", 0, 31, 45, 40, 14},
    {107, K::Edit, "", WS_BORDER | ES_PASSWORD | ES_AUTOHSCROLL | Tab, 71, 45, 80, 14},
    {1, K::DefPushButton, "OK", Tab, 37, 69, 40, 14},
    {2, K::PushButton, "Cancel", Tab, 93, 69, 40, 14},
    {108, K::Icon, "", 0, 3, 3, 18, 20},
};

// The prompt of a lock by the login password, in the look of the one above: the machine and
// the time on top, the question of the moment (the password, or PAM's own) above its field,
// and below it what the lock has to say, the layout and Caps Lock.
const ControlTemplate GetLoginPasswordControls[] = {
    {113, K::Text, "", 0, 31, 3, 100, 8},
    {115, K::Text, "", 0, 137, 3, 30, 8},
    {-1, K::Text, "This screen is locked.  Type the login password of the user below to unlock it.",
     0, 31, 13, 136, 18},
    {112, K::Text, "User:", 0, 31, 34, 40, 10},
    {109, K::Text, "", 0, 71, 34, 96, 10},
    {103, K::Text, "Password:", 0, 31, 46, 136, 8},
    {107, K::Edit, "", WS_BORDER | ES_PASSWORD | ES_UTF8 | ES_AUTOHSCROLL | Tab, 31, 56, 136, 14},
    {114, K::Text, "", 0, 31, 74, 136, 32},
    {110, K::Text, "", 0, 31, 108, 136, 8},
    {111, K::Text, "", 0, 31, 118, 136, 8},
    {1, K::DefPushButton, "OK", Tab, 37, 130, 40, 14},
    {2, K::PushButton, "Cancel", Tab, 93, 130, 40, 14},
    {108, K::Icon, "", 0, 3, 3, 18, 20},
};

const ControlTemplate InvalidPasswordControls[] = {
    {108, K::Icon, "", 0, 3, 3, 18, 20},
    {-1, K::Text, "Incorrect password. \n \nCheck your screen saver password and try again.", 0, 40,
     3, 130, 40},
    {1, K::DefPushButton, "OK", Tab, 67, 50, 40, 14},
};

// The four numbers after the style are x, y, width and height. Dialog units scale with the
// dialog's font, so a change of face or size here resizes the window and its controls together.
const DialogTemplate Configure{DlgConfigure, SaverCaption, "Helv", 8,   Frame,
                               34,           32,           189,    137, ConfigureControls};
const DialogTemplate Related{
    DlgRelated,     "Related Programs by Velmorth", "MS Sans Serif", 8, Frame, 0, 0, 285, 147,
    RelatedControls};
const DialogTemplate ChangePassword{
    DlgChangePassword,     "Change Password", "MS Sans Serif", 8, Frame, 8, 16, 174, 79,
    ChangePasswordControls};
const DialogTemplate GetPassword{
    DlgGetPassword,     SaverCaption, "MS Sans Serif", 8, Frame, 120, 129, 170, 89,
    GetPasswordControls};
// Same place and width as GetPassword, but 148 high instead of 89 to hold the extra lines; the
// buttons end at 130 plus 14, or 144, just inside it.
const DialogTemplate GetLoginPassword{
    DlgGetLoginPassword,     SaverCaption, "MS Sans Serif", 8, Frame, 120, 129, 170, 148,
    GetLoginPasswordControls};
const DialogTemplate InvalidPassword{
    DlgInvalidPassword,     SaverCaption, "MS Sans Serif", 8, Frame, 84, 28, 174, 70,
    InvalidPasswordControls};

// The entries are addresses of constants that live as long as the program, so nothing here is
// owned or freed. A new template has to be added by hand.
const DialogTemplate* const All[] = {&Configure,   &Related,         &ChangePassword,
                                     &GetPassword, &InvalidPassword, &GetLoginPassword};

} // namespace

// Returns a view of the list rather than a copy; its length follows from the array.
std::span<const DialogTemplate* const> DialogTemplates() {
    return All;
}

} // namespace resources
