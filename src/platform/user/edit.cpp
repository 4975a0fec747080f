// The single-line edit field: caret, selection, scrolling, a length limit and password masking.
#include "platform/gdi/gdi.h"
#include "platform/kernel/charset.h"
#include "platform/system.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string.h>
#include <string>

namespace win16::controls {
namespace {

constexpr int DefaultLimit = 30000;
constexpr int Margin = 3;

struct Edit {
    int caret = 0;
    int anchor = 0;
    int scroll = 0; // first character shown
    int limit = DefaultLimit;
    bool focused = false;
};

std::map<HWND, Edit> edits;

std::string& TextOf(HWND w) {
    return window_manager::Find(w)->text;
}

bool Password(HWND w) {
    return DWORD(GetWindowLong(w, GWL_STYLE)) & ES_PASSWORD;
}

// What the field shows: a password as one star a character.
std::string Shown(HWND w) {
    const std::string& t = TextOf(w);
    return Password(w) ? std::string(t.size(), '*') : t;
}

int Width(HDC dc, const std::string& s, int from, int to) {
    std::string part = s.substr(std::size_t(from), std::size_t(to - from));
    return LOWORD(GetTextExtent(dc, part.c_str(), INT(part.size())));
}

void KeepCaretVisible(HWND w, HDC dc, Edit& e) {
    RECT r;
    GetClientRect(w, &r);
    int room = r.right - 2 * Margin;
    std::string shown = Shown(w);
    e.scroll = std::min(e.scroll, e.caret);
    while (e.scroll < e.caret && Width(dc, shown, e.scroll, e.caret) > room) {
        ++e.scroll;
    }
}

void Paint(HWND w) {
    using namespace paint;
    Edit& e = edits[w];
    HDC dc = GetDC(w);
    RECT r;
    GetClientRect(w, &r);
    bool enabled = IsWindowEnabled(w);
    Fill(dc, 0, 0, r.right, r.bottom, enabled ? White : Face);
    Frame(dc, 0, 0, r.right, r.bottom, Black);
    KeepCaretVisible(w, dc, e);
    std::string shown = Shown(w);
    int th = HIWORD(GetTextExtent(dc, "Xg", 2));
    int y = (r.bottom - th) / 2;
    int selA = std::min(e.caret, e.anchor), selB = std::max(e.caret, e.anchor);
    int x = Margin;
    SetBkMode(dc, TRANSPARENT);
    for (int i = e.scroll; i < int(shown.size()) && x < r.right - 1; ++i) {
        int cw = Width(dc, shown, i, i + 1);
        bool selected = e.focused && i >= selA && i < selB;
        if (selected) {
            Fill(dc, x, y, x + cw, y + th, Highlight);
        }
        SetTextColor(dc, selected ? White : enabled ? Black : Grey);
        TextOut(dc, INT(x), INT(y), shown.c_str() + i, 1);
        x += cw;
    }
    if (e.focused && selA == selB) {
        int cx = Margin + Width(dc, shown, e.scroll, e.caret);
        Fill(dc, cx, y, cx + 1, y + th, Black);
    }
    ReleaseDC(w, dc);
}

void Changed(HWND w) {
    Repaint(w);
    Notify(w, EN_CHANGE);
}

bool DeleteSelection(HWND w, Edit& e) {
    int a = std::min(e.caret, e.anchor), b = std::max(e.caret, e.anchor);
    if (a == b) {
        return false;
    }
    TextOf(w).erase(std::size_t(a), std::size_t(b - a));
    e.caret = e.anchor = a;
    return true;
}

void Insert(HWND w, std::string s) {
    Edit& e = edits[w];
    bool removed = DeleteSelection(w, e);
    int room = e.limit - int(TextOf(w).size());
    if (int(s.size()) > room) {
        s.resize(std::size_t(std::max(room, 0)));
        MessageBeep(0);
    }
    TextOf(w).insert(std::size_t(e.caret), s);
    e.caret += int(s.size());
    e.anchor = e.caret;
    if (removed || !s.empty()) {
        Changed(w);
    }
}

void Paste(HWND w) {
    std::optional<std::string> text = AnsiFromUtf8(TheHost().ClipboardText());
    if (!text) {
        MessageBeep(0);
        return;
    }
    std::string line = text->substr(0, text->find_first_of("\r\n"));
    std::erase_if(line, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    Insert(w, line);
}

void Copy(HWND w, bool cut) {
    Edit& e = edits[w];
    int a = std::min(e.caret, e.anchor), b = std::max(e.caret, e.anchor);
    // Nothing leaves a password field.
    if (Password(w) || a == b) {
        return;
    }
    TheHost().SetClipboardText(Utf8FromAnsi(TextOf(w).substr(std::size_t(a), std::size_t(b - a))));
    if (cut && DeleteSelection(w, e)) {
        Changed(w);
    }
}

void Move(HWND w, int to) {
    Edit& e = edits[w];
    e.caret = std::clamp(to, 0, int(TextOf(w).size()));
    if (!input::KeyDown(VK_SHIFT)) {
        e.anchor = e.caret;
    }
    Repaint(w);
}

void KeyDown(HWND w, WPARAM vk) {
    Edit& e = edits[w];
    bool shift = input::KeyDown(VK_SHIFT), ctrl = input::KeyDown(VK_CONTROL);
    switch (vk) {
    case VK_LEFT:
        Move(w, e.caret - 1);
        break;
    case VK_RIGHT:
        Move(w, e.caret + 1);
        break;
    case VK_HOME:
        Move(w, 0);
        break;
    case VK_END:
        Move(w, int(TextOf(w).size()));
        break;
    case VK_DELETE:
        if (shift) {
            Copy(w, true);
        } else if (DeleteSelection(w, e) || (e.caret < int(TextOf(w).size()) &&
                                             (TextOf(w).erase(std::size_t(e.caret), 1), true))) {
            Changed(w);
        }
        break;
    case VK_INSERT:
        if (shift) {
            Paste(w);
        } else if (ctrl) {
            Copy(w, false);
        }
        break;
    default:
        break;
    }
}

void Char(HWND w, WPARAM c) {
    Edit& e = edits[w];
    switch (c) {
    case 0x08: // Backspace
        if (DeleteSelection(w, e) || (e.caret > 0 && (TextOf(w).erase(std::size_t(--e.caret), 1),
                                                      e.anchor = e.caret, true))) {
            Changed(w);
        }
        break;
    case 0x03:
        Copy(w, false);
        break; // Ctrl+C
    case 0x18:
        Copy(w, true);
        break; // Ctrl+X
    case 0x16:
        Paste(w);
        break; // Ctrl+V
    default:
        if (c >= 0x20 && c != 0x7F && c <= 0xFF) {
            Insert(w, std::string(1, char(c)));
        }
        break;
    }
}

int CaretAt(HWND w, int x) {
    Edit& e = edits[w];
    HDC dc = GetDC(w);
    std::string shown = Shown(w);
    int pos = e.scroll, left = Margin;
    while (pos < int(shown.size())) {
        int cw = Width(dc, shown, pos, pos + 1);
        if (x < left + cw / 2) {
            break;
        }
        left += cw;
        ++pos;
    }
    ReleaseDC(w, dc);
    return pos;
}

} // namespace

void ResetEdits() {
    edits.clear();
}

LRESULT EditProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_CREATE:
        edits[w] = Edit{};
        return 0;
    case WM_DESTROY:
        // What was typed into a password field does not stay behind in freed memory.
        if (Password(w)) {
            std::string& text = TextOf(w);
            explicit_bzero(text.data(), text.size());
            text.clear();
        }
        edits.erase(w);
        return 0;
    case WM_PAINT:
        Paint(w);
        return DefWindowProc(w, m, wp, lp);
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS;
    case WM_SETFOCUS:
        edits[w].focused = true;
        Repaint(w);
        Notify(w, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        edits[w].focused = false;
        Repaint(w);
        Notify(w, EN_KILLFOCUS);
        return 0;
    case WM_CHAR:
        Char(w, wp);
        return 0;
    case WM_KEYDOWN:
        KeyDown(w, wp);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(w);
        Move(w, CaretAt(w, std::int16_t(LOWORD(DWORD(lp)))));
        return 0;
    case WM_SETTEXT: {
        DefWindowProc(w, m, wp, lp);
        Edit& e = edits[w];
        e.caret = e.anchor = e.scroll = 0;
        Changed(w);
        return 1;
    }
    case EM_LIMITTEXT:
        edits[w].limit = wp ? int(wp) : DefaultLimit;
        return 0;
    case EM_SETSEL: {
        Edit& e = edits[w];
        int size = int(TextOf(w).size());
        e.anchor = std::min(int(LOWORD(DWORD(lp))), size);
        e.caret = HIWORD(DWORD(lp)) == 0xFFFF ? size : std::min(int(HIWORD(DWORD(lp))), size);
        Repaint(w);
        return 0;
    }
    default:
        return DefControlProc(w, m, wp, lp);
    }
}

} // namespace win16::controls
