// The single-line edit field: caret, selection, scrolling, a length limit and password masking.
// A field of ES_UTF8 style holds UTF-8 text; caret, selection and scrolling count characters.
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

// Runs the edit control's window procedure: EditProc turns messages into caret moves, edits and
// painting. The text itself lives in the window's record, while caret, selection, scroll and limit
// live in `edits` under the window's handle. Positions are character indexes throughout, and
// Offset turns them into byte positions just before the text is touched. Typing, pasting and
// cutting change the text through Insert or DeleteRange, then Changed repaints and tells the
// parent. In a password field, the helpers that grow, shorten or clear the text also overwrite the
// bytes they leave behind.
constexpr int DefaultLimit = 30000;
constexpr int Margin = 3;

struct Edit {
    // The selection runs between caret and anchor, whichever comes first; when they are equal
    // nothing is selected.
    int caret = 0; // characters from the start
    int anchor = 0;
    int scroll = 0; // first character shown
    int limit = DefaultLimit;
    bool focused = false;
    char partial[4] = {}; // the bytes so far of a UTF-8 character still arriving
    int partialLength = 0;
};

std::map<HWND, Edit> edits;

// The window must still exist, since the lookup's result is used unchecked. The reference is to
// the window's own text, so writing through it changes the field.
std::string& TextOf(HWND w) {
    return window_manager::Find(w)->text;
}

DWORD Style(HWND w) {
    return DWORD(GetWindowLong(w, GWL_STYLE));
}

bool Password(HWND w) {
    return Style(w) & ES_PASSWORD;
}

bool Utf8(HWND w) {
    return Style(w) & ES_UTF8;
}

bool Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts the bytes that start a character: C3 A9 is two bytes but counts as one, because A9 is a
// trail byte.
int CharactersIn(HWND w, const std::string& s) {
    if (!Utf8(w)) {
        return int(s.size());
    }
    return int(std::count_if(s.begin(), s.end(), [](char c) { return !Continuation(c); }));
}

int Count(HWND w) {
    return CharactersIn(w, TextOf(w));
}

// Where the character at this index begins in the text, or the text's end.
std::size_t Offset(HWND w, int index) {
    const std::string& t = TextOf(w);
    if (!Utf8(w)) {
        return std::size_t(std::clamp(index, 0, int(t.size())));
    }
    // Each round steps over one lead byte and its trail bytes. In 61 C3 A9 62, index 2 gives byte
    // 3: the first round stops at 1, the second passes C3 and A9. A negative index gives 0 and one
    // too large gives the text's size.
    std::size_t at = 0;
    for (int n = 0; at < t.size() && n < index; ++n) {
        do {
            ++at;
        } while (at < t.size() && Continuation(t[at]));
    }
    return at;
}

// What the field shows, one byte a character: a password as one star a character.
std::string Shown(HWND w) {
    const std::string& t = TextOf(w);
    if (Password(w)) {
        return std::string(std::size_t(Count(w)), '*');
    }
    if (!Utf8(w)) {
        return t;
    }
    std::string shown;
    // Each character yields exactly one byte, so an index into the result is also a caret
    // position; Paint, Width and CaretAt depend on that. Whatever does not convert to a single
    // byte becomes a question mark.
    for (int i = 0, n = Count(w); i < n; ++i) {
        std::size_t a = Offset(w, i), b = Offset(w, i + 1);
        std::string one = AnsiFromUtf8Lossy(std::string_view(t).substr(a, b - a));
        shown += one.size() == 1 ? one[0] : '?';
    }
    return shown;
}

// A password field's text leaves no copy behind: not in memory it outgrew, not past its end.
void Reserve(HWND w, std::size_t size) {
    std::string& t = TextOf(w);
    if (!Password(w) || t.capacity() >= size) {
        return;
    }
    // Letting the string grow by itself would free the old buffer with the password still in it.
    // The text is copied to a larger buffer and the old one zeroed before it is released. Doubling
    // keeps typing from moving the text at each key: capacity 15 with 16 bytes needed becomes 30.
    std::string bigger;
    bigger.reserve(std::max(size, 2 * t.capacity()));
    bigger.append(t);
    explicit_bzero(t.data(), t.size());
    t.swap(bigger);
}

void Erase(HWND w, std::size_t at, std::size_t count) {
    std::string& t = TextOf(w);
    std::size_t size = t.size();
    t.erase(at, count);
    // Erasing shifts the tail left and leaves its old bytes beyond the new end. Growing back to
    // the former size writes zeros over them without reallocating, and the second resize drops
    // them again. This needs `count` to be no more than the bytes after `at`, as DeleteRange's
    // offsets ensure.
    if (Password(w)) {
        t.resize(size, '\0');
        t.resize(size - count);
    }
}

void ForgetPartial(Edit& e) {
    explicit_bzero(e.partial, sizeof e.partial);
    e.partialLength = 0;
}

// Takes indexes into the text from Shown, with `from` no greater than `to`.
int Width(HDC dc, const std::string& s, int from, int to) {
    std::string part = s.substr(std::size_t(from), std::size_t(to - from));
    return LOWORD(GetTextExtent(dc, part.c_str(), INT(part.size())));
}

void KeepCaretVisible(HWND w, HDC dc, Edit& e) {
    RECT r;
    GetClientRect(w, &r);
    int room = r.right - 2 * Margin;
    std::string shown = Shown(w);
    // Scrolls back at once when the caret is left of the view, then forward one character at a
    // time until the caret fits. With room for 100 pixels, characters 10 wide, scroll 0 and caret
    // 12, the widths 120 and 110 are too much and scroll stops at 2.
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
    // Must come before the drawing: it settles the first character shown, and leaves scroll no
    // greater than caret, as the caret's Width call below requires.
    KeepCaretVisible(w, dc, e);
    std::string shown = Shown(w);
    int th = HIWORD(GetTextExtent(dc, "Xg", 2));
    int y = (r.bottom - th) / 2;
    int selA = std::min(e.caret, e.anchor), selB = std::max(e.caret, e.anchor);
    int x = Margin;
    SetBkMode(dc, TRANSPARENT);
    // Characters are drawn one by one so that each selected one gets its own highlight and colour;
    // the loop stops at the right frame.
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

// Tells whether anything was deleted, and leaves caret and notification to the caller. Backspace
// at the start passes -1 and Delete at the end passes the count; both get false. An end beyond the
// text is cut back by Offset.
bool DeleteRange(HWND w, int from, int to) {
    if (from < 0 || from >= to || from >= Count(w)) {
        return false;
    }
    std::size_t a = Offset(w, from);
    Erase(w, a, Offset(w, to) - a);
    return true;
}

bool DeleteSelection(HWND w, Edit& e) {
    int a = std::min(e.caret, e.anchor), b = std::max(e.caret, e.anchor);
    bool deleted = DeleteRange(w, a, b);
    // Both ends collapse to the lower one even if nothing was deleted, so no index is left
    // pointing past the shortened text.
    e.caret = e.anchor = a;
    return deleted;
}

// The limit counts bytes, which in a UTF-8 field may be fewer characters; whole characters go
// in or none.
void Insert(HWND w, std::string s) {
    Edit& e = edits[w];
    // The selection goes first, so that the bytes it held count as room for the new text.
    bool removed = DeleteSelection(w, e);
    int room = std::max(e.limit - int(TextOf(w).size()), 0);
    if (int(s.size()) > room) {
        std::size_t keep = std::size_t(room);
        // s[keep] is the first byte that would be cut off; if it is a trail byte, the cut would
        // split a character. With room for 2 bytes, 61 C3 A9 backs up from 2 to 1 and keeps just
        // the 61.
        while (Utf8(w) && keep > 0 && keep < s.size() && Continuation(s[keep])) {
            --keep;
        }
        explicit_bzero(s.data() + keep, s.size() - keep);
        s.resize(keep);
        MessageBeep(0);
    }
    // Growing beforehand keeps the insertion below from reallocating and leaving a password's old
    // buffer unwiped.
    Reserve(w, TextOf(w).size() + s.size());
    TextOf(w).insert(Offset(w, e.caret), s);
    e.caret += CharactersIn(w, s);
    e.anchor = e.caret;
    explicit_bzero(s.data(), s.size());
    // A deleted selection is a change too, even when the limit let nothing in.
    if (removed || !s.empty()) {
        Changed(w);
    }
}

void Paste(HWND w) {
    std::string utf8 = TheHost().ClipboardText();
    std::optional<std::string> text =
        Utf8(w) ? (IsUtf8(utf8) ? std::optional(utf8) : std::nullopt) : AnsiFromUtf8(utf8);
    if (!text) {
        MessageBeep(0);
        return;
    }
    // A single-line field takes the first line and drops its control characters: "a", tab, "b",
    // newline, "c" pastes as "ab".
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
    std::string part = TextOf(w).substr(Offset(w, a), Offset(w, b) - Offset(w, a));
    // The clipboard is given UTF-8, so a Windows-1252 field's text is converted first.
    TheHost().SetClipboardText(Utf8(w) ? part : Utf8FromAnsi(part));
    if (cut && DeleteSelection(w, e)) {
        Changed(w);
    }
}

// Callers may ask for a place one beyond either end, as it is clamped here. With Shift held the
// anchor stays, which extends the selection for arrow keys and mouse clicks alike.
void Move(HWND w, int to) {
    Edit& e = edits[w];
    e.caret = std::clamp(to, 0, Count(w));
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
        Move(w, Count(w));
        break;
    case VK_DELETE:
        // Shift+Delete cuts. Delete alone removes the selection or, if there is none, the
        // character after the caret.
        if (shift) {
            Copy(w, true);
        } else if (DeleteSelection(w, e) || DeleteRange(w, e.caret, e.caret + 1)) {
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

void Backspace(HWND w, Edit& e) {
    if (DeleteSelection(w, e)) {
        Changed(w);
    } else if (DeleteRange(w, e.caret - 1, e.caret)) {
        // Reached only when a character was deleted, so the caret cannot drop below 0.
        e.caret = e.anchor = e.caret - 1;
        Changed(w);
    }
}

// A UTF-8 field takes a character beyond ASCII byte by byte, as a double-byte field of the old
// system took a lead byte and its trail byte, and inserts it once it is whole.
void Utf8Byte(HWND w, Edit& e, unsigned char b) {
    int need = e.partialLength ? Utf8SequenceLength(static_cast<unsigned char>(e.partial[0])) : 0;
    // Either nothing is pending or the pending character was broken off by a byte that cannot
    // continue it. The old bytes are dropped, and the new byte may still start a character of its
    // own.
    if (e.partialLength == 0 || !Continuation(char(b))) {
        bool dropped = e.partialLength > 0;
        ForgetPartial(e);
        if (Utf8SequenceLength(b) < 2) {
            MessageBeep(0); // a stray trail byte, or one that starts no character
            return;
        }
        if (dropped) {
            MessageBeep(0);
        }
        e.partial[e.partialLength++] = char(b);
        return;
    }
    e.partial[e.partialLength++] = char(b);
    if (e.partialLength < need) {
        return;
    }
    std::string whole(e.partial, std::size_t(e.partialLength));
    ForgetPartial(e);
    // The right number of bytes can still form no valid character, so the sequence is checked
    // before it goes in.
    if (IsUtf8(whole)) {
        Insert(w, std::move(whole));
    } else {
        explicit_bzero(whole.data(), whole.size());
        MessageBeep(0);
    }
}

void Char(HWND w, WPARAM c) {
    Edit& e = edits[w];
    if (Utf8(w) && c >= 0x80 && c <= 0xFF) {
        Utf8Byte(w, e, static_cast<unsigned char>(c));
        return;
    }
    // A plain character ends an unfinished UTF-8 one: the pending bytes are lost with a beep, but
    // the new character is still handled below.
    if (e.partialLength) {
        ForgetPartial(e);
        MessageBeep(0); // a character cut short
    }
    switch (c) {
    case 0x08:
        Backspace(w, e);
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
        if (c >= 0x20 && c != 0x7F && c <= (Utf8(w) ? 0x7F : 0xFF)) {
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
        // A click on a character's left half puts the caret before it, on the right half after it.
        // With characters 10 wide and no scroll, x 7 is below 3 + 5 and gives 0, while x 9 gives
        // 1. Past the last character it gives the text's length.
        if (x < left + cw / 2) {
            break;
        }
        left += cw;
        ++pos;
    }
    ReleaseDC(w, dc);
    return pos;
}

void Wipe(HWND w) {
    std::string& text = TextOf(w);
    explicit_bzero(text.data(), text.size());
    text.clear();
}

} // namespace

void ResetEdits() {
    edits.clear();
}

bool TakesUtf8(HWND window) {
    // The map is asked first, because the same style bit means nothing here on a window that is
    // not an edit field.
    return edits.count(window) && Utf8(window);
}

LRESULT EditProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_CREATE:
        edits[w] = Edit{};
        return 0;
    case WM_DESTROY:
        // What was typed into a password field does not stay behind in freed memory.
        if (Password(w)) {
            Wipe(w);
        }
        ForgetPartial(edits[w]);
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
        // The cast keeps the sign, so an x left of the field stays negative instead of becoming a
        // large number.
        Move(w, CaretAt(w, std::int16_t(LOWORD(DWORD(lp)))));
        return 0;
    case WM_SETTEXT: {
        if (Password(w)) {
            Wipe(w);
        }
        DefWindowProc(w, m, wp, lp);
        Edit& e = edits[w];
        // The old positions may lie beyond the new text. The parent hears EN_CHANGE for a text set
        // by the program as well.
        e.caret = e.anchor = e.scroll = 0;
        Changed(w);
        return 1;
    }
    case EM_SETPASSWORDCHAR: {
        // The text goes either way: what was typed hidden never shows, nor the other way round.
        Wipe(w);
        Window* window = window_manager::Find(w);
        // wParam acts as a mere switch: whatever character it names, Shown draws stars.
        window->style = wp ? (window->style | ES_PASSWORD) : (window->style & ~ES_PASSWORD);
        Edit& e = edits[w];
        e.caret = e.anchor = e.scroll = 0;
        Changed(w);
        return 0;
    }
    case EM_LIMITTEXT:
        // Zero restores the default. A limit below the present length cuts nothing; Insert just
        // finds no room.
        edits[w].limit = wp ? int(wp) : DefaultLimit;
        return 0;
    case EM_SETSEL: {
        Edit& e = edits[w];
        int size = Count(w);
        // The low word is the anchor and the high word the caret, where 0xFFFF means the end. In a
        // field of 5 characters, low 0 and high 0xFFFF select all, with the caret at 5.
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
