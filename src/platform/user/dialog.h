// Dialog boxes: templates, the modal loop, the default dialog processing and message boxes.
#pragma once

#include "platform/types.h"

#include <span>

namespace win16 {

enum class ControlKind { PushButton, DefPushButton, GroupBox, AutoCheckBox, Edit, Text, Icon };

// One control of a template; rectangle in dialog units.
struct ControlTemplate {
    INT id;
    ControlKind kind;
    const char* text;
    DWORD style; // WS_TABSTOP, WS_GROUP, WS_DISABLED, WS_BORDER and the kind's own styles
    INT x, y, cx, cy;
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    const char* font;
    INT points;
    DWORD style;
    INT x, y, cx, cy; // dialog units
    std::span<const ControlTemplate> controls;
};

constexpr INT IDOK = 1;
constexpr INT IDCANCEL = 2;

constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

constexpr UINT BM_GETCHECK = WM_USER + 0;
constexpr UINT BM_SETCHECK = WM_USER + 1;
constexpr UINT BM_SETSTYLE = WM_USER + 4;
constexpr WORD BN_CLICKED = 0;

constexpr UINT EM_SETSEL = WM_USER + 1;
constexpr UINT EM_LIMITTEXT = WM_USER + 21;
constexpr UINT EM_SETPASSWORDCHAR = WM_USER + 28; // wParam 0: what is typed shows; else hidden
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;

constexpr UINT STM_SETICON = WM_USER + 0;

constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_BUTTON = 0x2000;
constexpr LRESULT DLGC_STATIC = 0x0100;

constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
// Ours, a bit no style of the old system's uses: the field holds UTF-8, and its limit counts
// bytes.
constexpr DWORD ES_UTF8 = 0x4000;
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_GROUPBOX = 0x0007;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONHAND = 0x0010;

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;

INT DialogBox(HINSTANCE instance, UINT id, HWND owner, FARPROC procedure);
// Runs the dialog modally, its owner disabled meanwhile; the EndDialog value, or -1 when the
// dialog cannot be made.

INT DialogBoxIndirect(HINSTANCE instance, const DialogTemplate* dialog, HWND owner,
                      FARPROC procedure);

HWND CreateDialog(HINSTANCE instance, UINT id, HWND owner, FARPROC procedure);
// Makes the dialog, sends WM_INITDIALOG and shows it, without a loop of its own; 0 on failure.

void EndDialog(HWND dialog, INT result);
// Ends the modal loop of the dialog with this result.

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The default dialog processing.

BOOL IsDialogMessage(HWND dialog, MSG* msg);
// The dialog's keyboard: Tab, Enter, Escape and mnemonics; TRUE when it took the message.

HWND GetDlgItem(HWND dialog, INT id);
LRESULT SendDlgItemMessage(HWND dialog, INT id, UINT message, WPARAM wParam, LPARAM lParam);
void SetDlgItemText(HWND dialog, INT id, const char* text);
INT GetDlgItemText(HWND dialog, INT id, char* buffer, INT capacity);
void SetDlgItemInt(HWND dialog, INT id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, INT id, BOOL* translated, BOOL isSigned);
// The field's text as a number; 0 (and FALSE) when it is not a plain number in range.

void CheckDlgButton(HWND dialog, INT id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, INT id);

INT MessageBox(HWND owner, const char* text, const char* caption, UINT type);
// A modal box with the text, an OK button and, for MB_ICONHAND, the stop icon; returns IDOK.

HMENU GetSystemMenu(HWND window, BOOL revert);
// The window's system menu; with revert the standard menu comes back and 0 is returned.

UINT EnableMenuItem(HMENU menu, UINT id, UINT flags);
UINT GetMenuState(HMENU menu, UINT id, UINT flags);

namespace dialogs {

void Reset();

void BaseUnits(int& x, int& y);
// The dialogs' base units in pixels, from the dialog font.

HWND Current();
// The innermost running modal dialog, or 0.

bool Ended(HWND dialog, INT* result);
// Whether EndDialog was called for the dialog, and with what.

} // namespace dialogs
} // namespace win16
