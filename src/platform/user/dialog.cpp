// The dialog manager: templates become windows, a nested modal loop runs them, and the
// default dialog processing gives every dialog the keyboard it always had.
#include "platform/user/dialog.h"

#include "platform/gdi/gdi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/system.h"
#include "platform/user/controls.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/paint.h"
#include "platform/user/system_info.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace win16 {
namespace {

// Builds dialogs from templates, runs them modally or modeless, and handles their keys, focus,
// default button and frame. A map holds one record per dialog, beside a stack of running modal
// dialogs and the font-based units that scale templates. The modal loop offers each message to the
// hook filter, then to IsDialogMessage, then dispatches it; the window procedure asks the
// program's procedure before DefDlgProc. EndDialog just marks the record, and the loop then frees
// the owner and destroys the window. Message boxes take the same path with a template built on the
// spot.
constexpr const char* DialogClass = "#32770";

struct Dialog {
    DLGPROC procedure = nullptr;
    INT result = 0;
    bool ended = false;
    // The button Enter presses when no push button has the focus; a DefPushButton in the template
    // or DM_SETDEFID changes it.
    WORD defId = IDOK;
    // Where the focus returns when the dialog becomes active again.
    HWND lastFocus = 0;
    // All there is behind the system menu: EnableMenuItem sets it and GetMenuState reports it.
    bool closeGrayed = false;
};

struct State {
    std::map<HWND, Dialog> dialogs;
    std::vector<HWND> running; // modal dialogs, innermost last
    // 0 until measured; a measured unit is at least 1.
    int baseX = 0, baseY = 0;
};

State state;

// Null for a window that is not a dialog. The pointer outlasts the adding of other dialogs, but
// not the erasing of its own.
Dialog* Find(HWND h) {
    auto it = state.dialogs.find(h);
    return it == state.dialogs.end() ? nullptr : &it->second;
}

std::vector<HWND> Children(HWND dialog) {
    return window_manager::ChildrenOf(dialog);
}

bool IsTabStop(HWND h) {
    DWORD style = DWORD(GetWindowLong(h, GWL_STYLE));
    return (style & WS_TABSTOP) && IsWindowEnabled(h) && IsWindowVisible(h);
}

bool IsPushButton(HWND h) {
    // Check boxes answer DLGC_BUTTON too, so the style must tell them apart: the two push button
    // kinds are the lowest values.
    return SendMessage(h, WM_GETDLGCODE, 0, 0) == DLGC_BUTTON &&
           (DWORD(GetWindowLong(h, GWL_STYLE)) & 0xF) <= BS_DEFPUSHBUTTON;
}

bool IsEdit(HWND h) {
    return SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS;
}

HWND FirstTabStop(HWND dialog) {
    for (HWND c : Children(dialog)) {
        if (IsTabStop(c)) {
            return c;
        }
    }
    return 0;
}

// Goes once round the children, starting after `from`. With A, B, C and from C, start is 3 and 3 %
// 3 leads to A. If `from` is not a child, the search starts at the first one; if nothing
// qualifies, the result is `from` itself.
HWND NextTabStop(HWND dialog, HWND from, bool back) {
    std::vector<HWND> kids = Children(dialog);
    if (back) {
        // Searching the reversed list forwards finds the previous tab stop.
        std::reverse(kids.begin(), kids.end());
    }
    auto at = std::find(kids.begin(), kids.end(), from);
    std::size_t start = at == kids.end() ? 0 : std::size_t(at - kids.begin()) + 1;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        HWND c = kids[(start + i) % kids.size()];
        if (IsTabStop(c)) {
            return c;
        }
    }
    return from;
}

// The default frame follows the focus among push buttons, and goes back to the default
// button when the focus is elsewhere.
void ShowDefault(HWND dialog) {
    Dialog* d = Find(dialog);
    if (!d) {
        return;
    }
    HWND focus = GetFocus();
    bool focusOnButton = focus && GetParent(focus) == dialog && IsPushButton(focus);
    for (HWND c : Children(dialog)) {
        if (!IsPushButton(c)) {
            continue;
        }
        bool isDefault = focusOnButton ? c == focus : GetWindowWord(c, GWW_ID) == d->defId;
        DWORD kind = DWORD(GetWindowLong(c, GWL_STYLE)) & 0xF;
        // Sends only to buttons whose look must change, as each BM_SETSTYLE repaints.
        if ((kind == BS_DEFPUSHBUTTON) != isDefault) {
            SendMessage(c, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, 1);
        }
    }
}

void FocusControl(HWND dialog, HWND control) {
    if (!control) {
        return;
    }
    if (IsEdit(control)) {
        // Selects from 0 to the largest position, the whole text, so that typing replaces it.
        SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    }
    SetFocus(control);
    // Looked up after SetFocus, whose messages can run the program's own code.
    if (Dialog* d = Find(dialog)) {
        d->lastFocus = control;
    }
    ShowDefault(dialog);
}

void Command(HWND dialog, WORD id) {
    HWND control = GetDlgItem(dialog, INT(id));
    // A disabled control blocks its command, but an id without any control still goes out, with a
    // handle of 0. That lets Escape cancel a dialog that has no Cancel button.
    if (control && !IsWindowEnabled(control)) {
        return;
    }
    SendMessage(dialog, WM_COMMAND, id, MAKELPARAM(control, BN_CLICKED));
}

// Alt+letter, or the letter alone outside an edit field: the control whose text marks it.
bool Mnemonic(HWND dialog, char key) {
    std::vector<HWND> kids = Children(dialog);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        char text[256];
        GetWindowText(kids[i], text, sizeof text);
        // Both callers pass the key in upper case.
        if (!IsWindowEnabled(kids[i]) || paint::Mnemonic(text) != key) {
            continue;
        }
        LRESULT code = SendMessage(kids[i], WM_GETDLGCODE, 0, 0);
        // A label cannot take the focus, so its letter leads to the next tab stop after it; a
        // label must therefore come before its field.
        if (code == DLGC_STATIC) {
            for (std::size_t j = i + 1; j < kids.size(); ++j) {
                if (IsTabStop(kids[j])) {
                    FocusControl(dialog, kids[j]);
                    return true;
                }
            }
            // The letter was found, so the key counts as used even with no tab stop to go to.
            return true;
        }
        FocusControl(dialog, kids[i]);
        if (code == DLGC_BUTTON) {
            if ((DWORD(GetWindowLong(kids[i], GWL_STYLE)) & 0xF) == BS_AUTOCHECKBOX) {
                // BM_SETCHECK tells nobody, so the mark is flipped here and the parent told after
                // it, in the order a mouse click keeps.
                SendMessage(kids[i], BM_SETCHECK, SendMessage(kids[i], BM_GETCHECK, 0, 0) ^ 1, 0);
            }
            controls::Notify(kids[i], BN_CLICKED);
        }
        return true;
    }
    return false;
}

void PaintFrame(HWND dialog) {
    Window* w = window_manager::Find(dialog);
    if (!w || !w->drawsFrame) {
        return;
    }
    // The frame lies outside the client area: draw through a context of the whole window.
    RECT client = w->clientRect;
    INT width = INT(w->rect.right - w->rect.left), height = INT(w->rect.bottom - w->rect.top);
    w->clientRect = {0, 0, width, height};
    HDC dc = GetDC(dialog);
    using namespace paint;
    bool active = GetActiveWindow() == dialog;
    Fill(dc, 0, 0, width, height, Face);
    Frame(dc, 0, 0, width, height, Black);
    Frame(dc, FrameWidth - 1, FrameWidth - 1, width - FrameWidth + 1, height - FrameWidth + 1,
          Black);
    int top = FrameWidth, bottom = FrameWidth + CaptionHeight;
    Fill(dc, FrameWidth, top, width - FrameWidth, bottom, active ? Highlight : White);
    Fill(dc, FrameWidth, bottom - 1, width - FrameWidth, bottom, Black);
    // No system-menu box: there is no menu behind it here, and Alt+F4 and Escape do its work.
    Label(dc, FrameWidth, top, width - FrameWidth, bottom, w->text, Center | Middle | NoMnemonic,
          active ? White : Black);
    ReleaseDC(dialog, dc);
    // Must be put back: client coordinates would otherwise start at the window's corner, over the
    // frame.
    w->clientRect = client;
}

LRESULT DialogWindowProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Dialog* d = Find(h);
    // The record is added after CreateWindowEx returns, so messages sent during creation go
    // straight to DefDlgProc.
    if (d && d->procedure && m != WM_CREATE) {
        BOOL handled = d->procedure(h, m, wp, lp);
        if (handled) {
            // Any nonzero answer stops the default processing and becomes the message's result;
            // this is how the answer to WM_INITDIALOG gets back to Initialise.
            return handled;
        }
    }
    return DefDlgProc(h, m, wp, lp);
}

void RegisterDialogClass() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DialogWindowProc;
    wc.lpszClassName = DialogClass;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    RegisterClass(&wc);
}

void MeasureBaseUnits() {
    // Measured once, and again after dialogs::Reset has cleared the state.
    if (state.baseX) {
        return;
    }
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    Host& host = TheHost();
    HostTextSize size = host.MeasureText(HostFont::Dialog, letters);
    // The sample has 52 letters, so w / 26 is twice the average width, and adding 1 before halving
    // rounds it. A width of 338 gives 13, then 7.
    state.baseX = std::max(1, (size.w / 26 + 1) / 2);
    state.baseY = std::max(1, size.h);
}

int ToPixelsX(int du) {
    // A horizontal unit is a quarter of the base width: with a base of 7, 50 units make 87 pixels.
    return du * state.baseX / 4;
}
int ToPixelsY(int du) {
    return du * state.baseY / 8;
}

struct KindInfo {
    const char* className;
    DWORD style;
};

KindInfo InfoOf(ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton:
        return {"BUTTON", BS_PUSHBUTTON};
    case ControlKind::DefPushButton:
        return {"BUTTON", BS_DEFPUSHBUTTON};
    case ControlKind::GroupBox:
        return {"BUTTON", BS_GROUPBOX};
    case ControlKind::AutoCheckBox:
        return {"BUTTON", BS_AUTOCHECKBOX};
    case ControlKind::Edit:
        return {"EDIT", WS_BORDER};
    case ControlKind::Text:
        return {"STATIC", SS_LEFT};
    case ControlKind::Icon:
        return {"STATIC", SS_ICON};
    }
    // Reached only by a value outside the enumerators.
    return {"STATIC", SS_LEFT};
}

HWND CreateDialogWindow(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc) {
    MeasureBaseUnits();
    RECT r{0, 0, INT(ToPixelsX(t.cx)), INT(ToPixelsY(t.cy))};
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // The template gives the client size; this grows it by frame and caption to the outer size the
    // window needs.
    AdjustWindowRect(&r, style, FALSE);
    // A template's place is relative to its owner's client area; a dialog of nobody's starts
    // from the primary monitor's corner, where the desktop's top left would have been.
    int x = ToPixelsX(t.x), y = ToPixelsY(t.y);
    if (window_manager::Find(owner)) {
        POINT origin = window_manager::ClientOrigin(owner);
        x += origin.x;
        y += origin.y;
    } else {
        HostRect monitor = TheHost().PrimaryMonitor();
        x += monitor.x;
        y += monitor.y;
    }
    HWND dialog =
        CreateWindowEx(0, DialogClass, t.caption, style, INT(x), INT(y), INT(r.right - r.left),
                       INT(r.bottom - r.top), owner, 0, instance, nullptr);
    if (!dialog) {
        return 0;
    }
    window_manager::Find(dialog)->dialogFont = true;
    // In place before the controls are made: the loop below sets defId in it, and messages to the
    // dialog now reach the program's procedure.
    state.dialogs[dialog] = Dialog{proc};
    for (const ControlTemplate& c : t.controls) {
        KindInfo info = InfoOf(c.kind);
        DWORD cs = WS_CHILD | WS_VISIBLE | info.style | c.style;
        // For a child window the menu argument carries its id; -1 becomes 0xFFFF.
        HWND control =
            CreateWindowEx(0, info.className, c.text, cs, INT(ToPixelsX(c.x)), INT(ToPixelsY(c.y)),
                           INT(ToPixelsX(c.cx)), INT(ToPixelsY(c.cy)), dialog, HMENU(WORD(c.id)),
                           instance, nullptr);
        if (Window* w = window_manager::Find(control)) {
            w->dialogFont = true;
        }
        if (c.kind == ControlKind::DefPushButton) {
            // If a template has several default buttons, the last one counts.
            state.dialogs[dialog].defId = WORD(c.id);
        }
    }
    return dialog;
}

void Initialise(HWND dialog) {
    HWND first = FirstTabStop(dialog);
    // A nonzero answer lets the dialog place the focus; with 0 the procedure keeps the focus it
    // set itself.
    BOOL focusFirst = SendMessage(dialog, WM_INITDIALOG, first, 0) != 0;
    // The handler may have destroyed the dialog already.
    if (IsWindow(dialog)) {
        // Shown only now, so that what WM_INITDIALOG filled in is there at first sight.
        ShowWindow(dialog, SW_SHOW);
        SetActiveWindow(dialog);
        if (focusFirst && !Find(dialog)->ended) {
            FocusControl(dialog, first);
        }
        ShowDefault(dialog);
    }
}

INT RunModal(HWND dialog, HWND owner, INT filterCode) {
    // Remembered so that an owner that was already disabled, by another dialog for instance, stays
    // so afterwards.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) {
        EnableWindow(owner, FALSE);
    }
    // Before Initialise, so that dialogs::Current is right while WM_INITDIALOG is handled.
    state.running.push_back(dialog);
    Initialise(dialog);
    // Checked anew for each message, since any handler may end or destroy the dialog.
    while (IsWindow(dialog) && Find(dialog) && !Find(dialog)->ended) {
        MSG msg;
        if (!GetMessage(&msg, 0, 0, 0)) {
            PostQuitMessage(INT(msg.wParam)); // the loop outside ends too
            break;
        }
        // The hook sees the message first, and one that it takes goes no further.
        if (hooks::CallMessageFilter(&msg, filterCode)) {
            continue;
        }
        // GetMessage reads for every window, so messages for others, and keys the dialog has no
        // use for, are dispatched as usual.
        if (!IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    std::erase(state.running, dialog);
    // -1 if the record is gone; after WM_QUIT it is still the initial 0, unless EndDialog ran.
    INT result = Find(dialog) ? Find(dialog)->result : -1;
    // The owner is enabled before the dialog goes: while disabled it could not take over the
    // activation.
    if (ownerWasEnabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
    }
    DestroyWindow(dialog);
    // Erased after DestroyWindow, so that the program's procedure still gets the messages sent
    // during destruction.
    state.dialogs.erase(dialog);
    if (owner && IsWindow(owner) && !GetActiveWindow()) {
        SetActiveWindow(owner);
    }
    return result;
}

INT Run(HINSTANCE instance, const DialogTemplate* t, HWND owner, FARPROC procedure, INT code) {
    // An owner of 0 is allowed, but a handle of a window that no longer exists fails with -1.
    if (!t || (owner && !IsWindow(owner))) {
        return -1;
    }
    HWND dialog = CreateDialogWindow(instance, *t, owner, FromFarProc<DLGPROC>(procedure));
    if (!dialog) {
        return -1;
    }
    return RunModal(dialog, owner, code);
}

} // namespace

INT DialogBox(HINSTANCE instance, UINT id, HWND owner, FARPROC procedure) {
    const ModuleDefinition* module = ModuleOf(instance);
    if (!module) {
        return -1;
    }
    for (const DialogTemplate* t : module->dialogs) {
        if (t->id == id) {
            return Run(instance, t, owner, procedure, MSGF_DIALOGBOX);
        }
    }
    return -1;
}

INT DialogBoxIndirect(HINSTANCE instance, const DialogTemplate* t, HWND owner, FARPROC procedure) {
    return Run(instance, t, owner, procedure, MSGF_DIALOGBOX);
}

HWND CreateDialog(HINSTANCE instance, UINT id, HWND owner, FARPROC procedure) {
    const ModuleDefinition* module = ModuleOf(instance);
    if (!module) {
        return 0;
    }
    for (const DialogTemplate* t : module->dialogs) {
        if (t->id == id) {
            HWND dialog = CreateDialogWindow(instance, *t, owner, FromFarProc<DLGPROC>(procedure));
            if (dialog) {
                // No loop runs here: the caller's own loop must pass messages to IsDialogMessage
                // for the dialog's keys to work.
                Initialise(dialog);
            }
            return dialog;
        }
    }
    return 0;
}

void EndDialog(HWND dialog, INT result) {
    if (Dialog* d = Find(dialog)) {
        // The window stays alive while the calling handler finishes. Outside a modal loop this
        // only leaves the mark that dialogs::Ended reports.
        d->result = result;
        d->ended = true;
        PostMessage(dialog, WM_NULL, 0, 0); // wakes the modal loop, wherever the call came from
    }
}

LRESULT DefDlgProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Dialog* d = Find(h);
    switch (m) {
    case WM_CLOSE:
        // Closing is treated as Cancel; the dialog stays until the program's procedure ends it.
        Command(h, IDCANCEL);
        return 0;
    case DM_GETDEFID:
        // DC_HASDEFID in the high half tells an id in the low half from the plain 0 of no answer.
        return d ? LRESULT(MAKELPARAM(d->defId, DC_HASDEFID)) : 0;
    case DM_SETDEFID:
        if (d) {
            d->defId = wp;
            ShowDefault(h);
        }
        return 1;
    case WM_NEXTDLGCTL:
        // With lp set, wp is the control's handle; otherwise it is a direction, nonzero for
        // backwards.
        if (lp) {
            FocusControl(h, HWND(wp));
        } else {
            FocusControl(h, NextTabStop(h, GetFocus(), wp != 0));
        }
        return 0;
    case WM_SETFOCUS:
        if (d) {
            // The dialog window does not keep the focus but passes it to the control that had it
            // last, or else to the first tab stop.
            FocusControl(h,
                         d->lastFocus && IsWindow(d->lastFocus) ? d->lastFocus : FirstTabStop(h));
        }
        return 0;
    case WM_ACTIVATE:
        // On the way out, notes the focused control for the next activation.
        if (d && !wp) {
            HWND f = GetFocus();
            if (f && GetParent(f) == h) {
                d->lastFocus = f;
            }
        } else if (d && d->lastFocus && IsWindow(d->lastFocus)) {
            // SetFocus rather than FocusControl, which would select an edit field's whole text on
            // each return to the dialog.
            SetFocus(d->lastFocus);
        } else if (d) {
            SetFocus(FirstTabStop(h));
        }
        PaintFrame(h);
        return 0;
    case WM_NCACTIVATE:
        // The caption's colours depend on whether the dialog is active.
        InvalidateRect(h, nullptr, TRUE);
        return 1;
    case WM_ERASEBKGND: {
        HDC dc = GetDC(h);
        RECT r;
        GetClientRect(h, &r);
        paint::Fill(dc, 0, 0, r.right, r.bottom, paint::DialogBack);
        ReleaseDC(h, dc);
        return 1;
    }
    case WM_PAINT:
        PaintFrame(h);
        return DefWindowProc(h, m, wp, lp);
    case WM_SETTEXT: {
        LRESULT r = DefWindowProc(h, m, wp, lp);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_DESTROY:
        return 0;
    default:
        return DefWindowProc(h, m, wp, lp);
    }
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    // Takes messages for the dialog and its direct children; the rest are left to normal dispatch.
    if (!msg || !msg->hwnd || (msg->hwnd != dialog && GetParent(msg->hwnd) != dialog)) {
        return FALSE;
    }
    HWND focus = GetFocus();
    switch (msg->message) {
    case WM_KEYDOWN:
        switch (msg->wParam) {
        case VK_TAB:
            FocusControl(dialog, NextTabStop(dialog, focus, input::KeyDown(VK_SHIFT)));
            return TRUE;
        case VK_RETURN: {
            Dialog* d = Find(dialog);
            // Enter presses the focused push button; from a check box or an edit field it goes to
            // the default button.
            WORD id = focus && GetParent(focus) == dialog && IsPushButton(focus)
                          ? GetWindowWord(focus, GWW_ID)
                          : (d ? d->defId : IDOK);
            Command(dialog, id);
            return TRUE;
        }
        case VK_ESCAPE:
            Command(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_SYSKEYDOWN: {
        WPARAM vk = msg->wParam;
        // The virtual keys of letters and digits equal their upper-case character codes, so the
        // key can be compared with the mnemonic as it is.
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
            if (!Mnemonic(dialog, char(vk))) {
                MessageBeep(0);
            }
            return TRUE;
        }
        if (vk == VK_F1 + 3) { // Alt+F4 asks to close, as the system menu would
            PostMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CHAR:
        // In an edit field a letter is text, not a mnemonic. Space is left out because it presses
        // buttons.
        if (focus && GetParent(focus) == dialog && !IsEdit(focus) && msg->wParam > ' ') {
            return Mnemonic(dialog, AnsiUpperChar(char(msg->wParam))) ? TRUE : FALSE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

HWND GetDlgItem(HWND dialog, INT id) {
    for (HWND c : Children(dialog)) {
        // Compared as 16 bits, so that an id of -1 finds 0xFFFF; among equal ids the first child
        // wins.
        if (GetWindowWord(c, GWW_ID) == WORD(id)) {
            return c;
        }
    }
    return 0;
}

LRESULT SendDlgItemMessage(HWND dialog, INT id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessage(c, message, wParam, lParam) : 0;
}

void SetDlgItemText(HWND dialog, INT id, const char* text) {
    if (HWND c = GetDlgItem(dialog, id)) {
        SetWindowText(c, text);
    }
}

INT GetDlgItemText(HWND dialog, INT id, char* buffer, INT capacity) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        if (buffer && capacity > 0) {
            // Leaves an empty string, so the caller can read the buffer either way.
            buffer[0] = 0;
        }
        return 0;
    }
    return GetWindowText(c, buffer, capacity);
}

void SetDlgItemInt(HWND dialog, INT id, UINT value, BOOL isSigned) {
    char text[16];
    // The same 16 bits either way: 65535 is written as -1 when signed.
    wsprintf(text, isSigned ? "%d" : "%u", value);
    SetDlgItemText(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, INT id, BOOL* translated, BOOL isSigned) {
    char text[64];
    GetDlgItemText(dialog, id, text, sizeof text);
    const char* p = text;
    while (*p == ' ') {
        ++p;
    }
    bool negative = isSigned && *p == '-';
    if (negative) {
        ++p;
    }
    long value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        value = value * 10 + (*p - '0');
        // Stops long before value could overflow; a number this large fails the range check below.
        if (value > 65535) {
            break;
        }
    }
    while (*p == ' ') {
        ++p;
    }
    // Text after the number fails, apart from spaces. Signed input runs from -32768 to 32767, so
    // "-32768" passes and "32768" does not.
    bool ok =
        digits && *p == 0 && (isSigned ? value <= 32767 + (negative ? 1 : 0) : value <= 65535);
    if (translated) {
        *translated = ok ? TRUE : FALSE;
    }
    if (!ok) {
        return 0;
    }
    // A negative number comes back as its 16-bit pattern: -5 is 65531 until the caller casts it to
    // INT.
    return UINT(negative ? -value : value);
}

void CheckDlgButton(HWND dialog, INT id, UINT check) {
    SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0);
}

UINT IsDlgButtonChecked(HWND dialog, INT id) {
    return UINT(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
    Dialog* d = Find(window);
    if (revert) {
        if (d) {
            d->closeGrayed = false;
        }
        return 0;
    }
    // The dialog's own handle doubles as its menu handle, which lets the two functions below find
    // the record again.
    return d ? HMENU(window) : 0;
}

UINT EnableMenuItem(HMENU menu, UINT id, UINT flags) {
    Dialog* d = Find(HWND(menu));
    if (!d || id != SC_CLOSE) {
        // The 16-bit form of -1, for an item that does not exist; close is the one item there is.
        return 0xFFFF;
    }
    UINT old = d->closeGrayed ? MF_GRAYED | MF_DISABLED : MF_ENABLED;
    d->closeGrayed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    InvalidateRect(HWND(menu), nullptr, TRUE);
    return old;
}

UINT GetMenuState(HMENU menu, UINT id, UINT) {
    Dialog* d = Find(HWND(menu));
    if (!d || id != SC_CLOSE) {
        return 0xFFFF;
    }
    return d->closeGrayed ? MF_GRAYED | MF_DISABLED : MF_ENABLED;
}

namespace {

BOOL MessageBoxProc(HWND, UINT m, WPARAM wp, LPARAM) {
    // Escape and WM_CLOSE arrive as IDCANCEL and end the box just as OK does. The box is the
    // innermost modal dialog, so Current finds it.
    return m == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)
               ? (EndDialog(dialogs::Current(), IDOK), TRUE)
               : FALSE;
}

} // namespace

INT MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    MeasureBaseUnits();
    bool icon = (type & 0xF0) == MB_ICONHAND;
    // Lay the box out in pixels, then express it in dialog units for the template.
    std::string body = text ? text : "";
    HostTextSize line = TheHost().MeasureText(HostFont::Dialog, "Xg");
    // 40 average characters: with a base of 7, 280 pixels.
    int maxText = 20 * state.baseX * 4 / 2;
    int textWidth = 0, lines = 0;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t nl = body.find('\n', start);
        std::string para =
            body.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        int w = TheHost().MeasureText(HostFont::Dialog, para).w;
        textWidth = std::max(textWidth, std::min(w, maxText));
        // Rounds up: a paragraph 300 pixels wide at a limit of 280 counts two lines. An empty one
        // still takes a line.
        lines += std::max(1, (w + maxText - 1) / std::max(maxText, 1));
        if (nl == std::string::npos) {
            break;
        }
        start = nl + 1;
    }
    // Rounds up, so that the box does not come out too small: 10 pixels at a base of 7 become 6
    // units.
    auto du = [](int px, int base, int unit) { return (px * unit + base - 1) / base; };
    int iconDu = icon ? du(32 + 16, state.baseX, 4) : 0;
    int textX = 6 + iconDu, textY = 8;
    int textCx = du(textWidth + 8, state.baseX, 4), textCy = du(lines * line.h, state.baseY, 8);
    int cx = std::max(textX + textCx + 6, 60);
    // The button goes 8 units below the text or the icon, whichever reaches lower.
    int buttonY = std::max(textY + textCy, icon ? 8 + du(32, state.baseY, 8) : 0) + 8;
    // The template just points at these items, but CreateDialogWindow has used them up before the
    // box runs, so a nested box may refill them.
    static ControlTemplate items[3];
    int n = 0;
    if (icon) {
        items[n++] = {-1, ControlKind::Icon, "", 0, 6, 8, 18, 20};
    }
    items[n++] = {-1, ControlKind::Text, text, 0, INT(textX), INT(textY), INT(textCx), INT(textCy)};
    items[n++] = {
        IDOK, ControlKind::DefPushButton, "OK", WS_TABSTOP, INT((cx - 40) / 2), INT(buttonY), 40,
        14};
    DialogTemplate t{0,
                     caption,
                     "MS Sans Serif",
                     8,
                     0,
                     0,
                     0,
                     INT(cx),
                     INT(buttonY + 20),
                     std::span<const ControlTemplate>(items, std::size_t(n))};
    // Centred on the primary monitor, whoever owns it.
    RECT r{0, 0, INT(ToPixelsX(cx)), INT(ToPixelsY(buttonY + 20))};
    HostRect monitor = TheHost().PrimaryMonitor();
    // Turned back into units because CreateDialogWindow scales them again and adds the monitor's
    // corner. A box larger than the monitor starts at 0.
    t.x = INT(std::max(0, (monitor.w - r.right) / 2) * 4 / state.baseX);
    t.y = INT(std::max(0, (monitor.h - r.bottom) / 2) * 8 / state.baseY);
    // Created with no owner, so that the place counts from the monitor; the real owner is filled
    // in afterwards.
    HWND dialog = CreateDialogWindow(0, t, 0, MessageBoxProc);
    if (!dialog) {
        return 0;
    }
    if (owner && IsWindow(owner)) {
        window_manager::Find(dialog)->owner = owner;
    }
    if (icon) {
        // The icon and the text share the id -1; GetDlgItem takes the first match, and the icon
        // comes first in items.
        SendMessage(GetDlgItem(dialog, -1), STM_SETICON, HICON(IDI_HAND), 0);
    }
    RunModal(dialog, owner, MSGF_MESSAGEBOX);
    return IDOK;
}

namespace dialogs {

void Reset() {
    // Clears the base units too, so that they are measured again on the current host.
    state = State{};
    RegisterDialogClass();
}

void BaseUnits(int& x, int& y) {
    MeasureBaseUnits();
    x = state.baseX;
    y = state.baseY;
}

HWND Current() {
    // Modeless dialogs do not count: 0 when no modal one is running.
    return state.running.empty() ? 0 : state.running.back();
}

bool Ended(HWND dialog, INT* result) {
    Dialog* d = Find(dialog);
    // A handle without a record leaves *result untouched and counts as not ended.
    if (d && result) {
        *result = d->result;
    }
    return d && d->ended;
}

} // namespace dialogs
} // namespace win16
