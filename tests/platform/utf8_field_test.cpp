// The edit field of ES_UTF8 style: characters beyond Windows-1252, whole characters only, and
// a password masked one star a character.
#include "platform/gdi/screen.h"
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/message_queue.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "support/dialog_driver.h"

namespace {

using namespace win16;
using K = ControlKind;

constexpr INT Secret = 21, Plain = 22, Ansi = 23;

// `Secret` is the first tab stop, so it has the focus when the dialog opens and takes typed text
// without being chosen. `Ansi` differs from `Plain` by lacking ES_UTF8, which makes it the field
// to compare with.
const ControlTemplate Controls[] = {
    {Secret, K::Edit, "", WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_UTF8 | ES_AUTOHSCROLL, 4, 4,
     140, 12},
    {Plain, K::Edit, "", WS_BORDER | WS_TABSTOP | ES_UTF8, 4, 20, 140, 12},
    {Ansi, K::Edit, "", WS_BORDER | WS_TABSTOP, 4, 36, 140, 12},
    {IDOK, K::DefPushButton, "OK", WS_TABSTOP, 50, 52, 40, 14},
};
const DialogTemplate Sample{502, "Fields", "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, 10, 10,
                            150, 70,       Controls};
const DialogTemplate* const Templates[] = {&Sample};

// TRUE for WM_INITDIALOG leaves the first focus to the dialog manager.
BOOL SampleProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The literal is split after \x9F because the "e" that follows is a hex digit and would be read as
// part of the escape. Four of the 14 characters take two bytes, which makes 18 bytes.
const std::string Gruesse = "Gr\xC3\xBC\xC3\x9F"
                            "e-f\xC3\xBCr-J\xC3\xB6rg"; // 14 characters
const std::string Snowman = "\xE2\x98\x83", Grin = "\xF0\x9F\x98\x80", Euro = "\xE2\x82\xAC";

class Utf8Field : public testing_support::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Static, so that the definition outlives this call, as the loaded module is used
        // throughout the test.
        static const ModuleDefinition module{"test", {}, {}, Templates};
        instance = LoadProgramModule(&module);
        Open(502, SampleProc);
    }
    // Puts the program's own module back in place of the test's, for whichever test comes next.
    void TearDown() override { LoadProgramModule(&resources::DintelsModule()); }

    std::string Held(INT id) {
        char buffer[2048] = {};
        GetDlgItemText(dialog, id, buffer, sizeof buffer);
        return buffer;
    }
    // Sends each byte as a WM_CHAR of its own straight to the control, so neither the focus nor
    // the queue plays a part.
    void Send(INT id, std::initializer_list<unsigned> bytes) {
        for (unsigned b : bytes) {
            SendDlgItemMessage(dialog, id, WM_CHAR, WPARAM(b), 0);
        }
    }
    // The boxes the headless font draws along the middle of the field: one a character shown.
    int CharactersShown(INT id) {
        HWND field = GetDlgItem(dialog, id);
        SendMessage(field, WM_KILLFOCUS, 0, 0); // no caret among them
        SendMessage(field, WM_PAINT, 0, 0);
        RECT r;
        GetWindowRect(field, &r);
        // Counts the changes from blank to ink along one row, so a box several pixels wide counts
        // once.
        int y = (r.top + r.bottom) / 2, runs = 0;
        bool inside = false;
        // Two pixels are left out at either end, to keep the field's border from counting as a
        // box.
        for (int x = r.left + 2; x < r.right - 2; ++x) {
            bool ink = screen::PixelAt(x, y) == 0;
            runs += ink && !inside;
            inside = ink;
        }
        return runs;
    }
};

TEST_F(Utf8Field, TakesWhatTheLayoutTypesAndShowsOneStarACharacter) {
    Type(Gruesse + Snowman + Grin);
    Pump();
    EXPECT_EQ(Held(Secret), Gruesse + Snowman + Grin);
    // 14 + 1 + 1 characters, though the text holds 18 + 3 + 4 = 25 bytes: a star for each byte
    // would give 25.
    EXPECT_EQ(CharactersShown(Secret), 16);
    EXPECT_EQ(host->beeps, 0);
    // The 1 says that the first parameter is a window handle and not a direction, so the focus
    // goes to that very field.
    SendMessage(dialog, WM_NEXTDLGCTL, GetDlgItem(dialog, Ansi), 1);
    Type(Snowman); // a Windows-1252 field still refuses what it cannot hold
    Pump();
    EXPECT_EQ(Held(Ansi), "");
    EXPECT_EQ(host->beeps, 1);
}

TEST_F(Utf8Field, KeysMoveAndDeleteWholeCharacters) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::string left;
    };
    const std::string typed = "a\xC3\xBC" + Grin + Euro; // a, u-umlaut, a grin, a euro
    // The four characters take 1, 2, 4 and 3 bytes, so a key that moved or deleted by bytes would
    // leave a broken rest. In "Left, Backspace" the caret steps over the three bytes of the euro,
    // and then the four of the grin go at once.
    const Case cases[] = {
        {"Backspace", {VK_BACK}, "a\xC3\xBC" + Grin},
        {"Backspace twice", {VK_BACK, VK_BACK}, "a\xC3\xBC"},
        {"Left, Backspace", {VK_LEFT, VK_BACK}, "a\xC3\xBC" + Euro},
        {"Home, Delete", {VK_HOME, VK_DELETE}, "\xC3\xBC" + Grin + Euro},
        {"Home, Right, Delete", {VK_HOME, VK_RIGHT, VK_DELETE}, "a" + Grin + Euro},
        {"Left, Left, Left, Backspace",
         {VK_LEFT, VK_LEFT, VK_LEFT, VK_BACK},
         "\xC3\xBC" + Grin + Euro},
    };
    for (const Case& c : cases) {
        SetDlgItemText(dialog, Plain, "");
        SendMessage(dialog, WM_NEXTDLGCTL, GetDlgItem(dialog, Plain), 1);
        Type(typed);
        for (int vk : c.keys) {
            Key(vk);
        }
        Pump();
        EXPECT_EQ(Held(Plain), c.left) << c.name;
    }
    // Traced through: "xy" and the snowman, then e-acute before the snowman, then the selected x
    // gives way to the grin, leaving the grin, y, e-acute and the snowman.
    SetDlgItemText(dialog, Plain, "");
    Type("xy" + Snowman);
    Key(VK_LEFT);
    Type("\xC3\xA9"); // typed between y and the snowman
    Key(VK_HOME);
    Key(VK_RIGHT, true); // a selection of one character is replaced whole
    Type(Grin);
    Pump();
    EXPECT_EQ(Held(Plain), Grin + "y\xC3\xA9" + Snowman);
}

TEST_F(Utf8Field, TheLimitCountsBytesAndTakesWholeCharactersOnly) {
    // Four letters and the euro would make 7 bytes of 6, so the euro is refused as a whole with a
    // single beep. The u-umlaut fills the field to exactly 6, and the x is the second refusal.
    SendDlgItemMessage(dialog, Secret, EM_LIMITTEXT, 6, 0);
    Type("abcd" + Euro); // the euro's three bytes do not fit after four
    Pump();
    EXPECT_EQ(Held(Secret), "abcd");
    EXPECT_EQ(host->beeps, 1);
    Type("\xC3\xBC"); // two bytes do
    Type("x");
    Pump();
    EXPECT_EQ(Held(Secret), "abcd\xC3\xBC");
    EXPECT_EQ(host->beeps, 2);
    SendDlgItemMessage(dialog, Secret, EM_LIMITTEXT, 512, 0);
    SetDlgItemText(dialog, Secret, "");
    std::string longest;
    // 256 characters of two bytes each fill the limit of 512 exactly, so the "z" after them has no
    // room.
    for (int i = 0; i < 256; ++i) {
        longest += "\xC3\xB6";
    }
    Type(longest + "z");
    Pump();
    EXPECT_EQ(Held(Secret), longest) << "512 bytes, and not one more";
}

TEST_F(Utf8Field, CharactersArriveByteByByteAndMalformedOnesAreRefused) {
    struct Case {
        const char* name;
        std::vector<unsigned> bytes;
        std::string held;
        int beeps;
    };
    // A malformed sequence costs one beep, however many bytes it has. The byte that cuts a
    // sequence short is not lost with it: after 0xC3 the letter "a" is still taken, and after 0xE2
    // the pair 0xC3 0xA9 still forms a character.
    const Case cases[] = {
        {"a whole character", {0xC3, 0xA9}, "\xC3\xA9", 0},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, Grin, 0},
        {"a trail byte alone", {0xA9}, "", 1},
        {"a lead byte cut short by a letter", {0xC3, 'a'}, "a", 1},
        {"a lead byte cut short by another", {0xE2, 0xC3, 0xA9}, "\xC3\xA9", 1},
        {"an overlong form", {0xE0, 0x80, 0x80}, "", 1},
        {"a surrogate", {0xED, 0xA0, 0x80}, "", 1},
        {"past U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, "", 1},
        {"a byte that starts nothing", {0xFF}, "", 1},
    };
    for (const Case& c : cases) {
        SetDlgItemText(dialog, Plain, "");
        host->beeps = 0;
        for (unsigned b : c.bytes) {
            Send(Plain, {b});
        }
        EXPECT_EQ(Held(Plain), c.held) << c.name;
        EXPECT_EQ(host->beeps, c.beeps) << c.name;
    }
}

TEST_F(Utf8Field, PastesUtf8AndCopiesNothingOutOfAPassword) {
    SendMessage(dialog, WM_NEXTDLGCTL, GetDlgItem(dialog, Plain), 1);
    // A paste into this one-line field ends at the line break.
    host->clipboard = "\xC3\xBC" + Grin + "\nsecond line";
    Key(VK_INSERT, true);
    Pump();
    EXPECT_EQ(Held(Plain), "\xC3\xBC" + Grin);
    // The text ends in a lead byte without its trail. The paste is refused whole, so not even "bad
    // " arrives, and it beeps once.
    host->clipboard = "bad \xC3";
    Key(VK_INSERT, true);
    Pump();
    EXPECT_EQ(Held(Plain), "\xC3\xBC" + Grin);
    EXPECT_EQ(host->beeps, 1);
    // The selection from 1 to the end takes in the grin alone: no half of the two-byte character
    // before it is copied.
    SendDlgItemMessage(dialog, Plain, EM_SETSEL, 0, MAKELPARAM(1, 0xFFFF));
    SendDlgItemMessage(dialog, Plain, WM_CHAR, 0x03, 0); // Ctrl+C
    EXPECT_EQ(host->clipboard, Grin);
    SendMessage(dialog, WM_NEXTDLGCTL, GetDlgItem(dialog, Secret), 1);
    Type(Gruesse);
    Pump();
    SendDlgItemMessage(dialog, Secret, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SendDlgItemMessage(dialog, Secret, WM_CHAR, 0x03, 0);
    // The clipboard still holds what the plain field put there, so copying from the password
    // neither replaced nor emptied it.
    EXPECT_EQ(host->clipboard, Grin);
}

TEST_F(Utf8Field, WhatAPasswordFieldLetGoOfIsZeroed) {
    SendDlgItemMessage(dialog, Secret, EM_LIMITTEXT, 512, 0);
    Type(Gruesse);
    Pump();
    // A reference to the control's own string, not a copy, and below it a pointer to its bytes, so
    // that the test can look at the place where deleted characters stood.
    const std::string& text = window_manager::Find(GetDlgItem(dialog, Secret))->text;
    const char* bytes = text.data();
    Key(VK_BACK);
    Key(VK_BACK);
    Key(VK_HOME);
    Key(VK_DELETE);
    Pump();
    // The checks below read through the old pointer, so they make sense only if the text is still
    // in the same place; hence an assertion that stops the test.
    ASSERT_EQ(text.data(), bytes) << "deleting never moves the text";
    // Two characters went from the end and one from the start, each of one byte, so 15 of the 18
    // bytes remain.
    EXPECT_EQ(text, Gruesse.substr(1, Gruesse.size() - 3));
    // The rest has moved down by one, and the three bytes behind it must be zero, not leftovers of
    // the old ending.
    EXPECT_EQ(std::string(bytes + text.size(), Gruesse.size() - text.size()),
              std::string(Gruesse.size() - text.size(), '\0'));
    SetDlgItemText(dialog, Secret, "");
    EXPECT_EQ(std::string(bytes, Gruesse.size()), std::string(Gruesse.size(), '\0'));
}

} // namespace
