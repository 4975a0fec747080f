// The password check on wake: the prompt and the notice, their message tables and their rules.
#include "cli/start_values.h"
#include "framework/default_proc.h"
#include "password/prompt.h"
#include "password/scramble.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/screen.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/profile.h"
#include "platform/user/dialog.h"
#include "platform/user/input.h"
#include "platform/user/window.h"
#include "resources/dialogs.h"
#include "support/dialog_driver.h"
#include "support/recorder.h"
#include "terrain/crater.h"
#include "terrain/shade.h"
#include "terrain/terrain.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace win16;

// Drives the password check made on wake and reads back what the dialogs did. A test stores its
// settings with Protect and calls Wake. While a dialog waits for input, whenWaiting runs Answer,
// which types into the prompt or dismisses the notice and records counts, the rectangle and the
// state of Close. The test compares those records once Wake has returned, or inspects the open
// prompt through duringPrompt. Settings and typed text must be in place before Wake, because the
// whole exchange happens inside that call. PromptOverTerrain adds pixel comparisons over a moving
// background.
class PromptTest : public testing_support::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The prompt's state is global, so without this reset a flag such as NoticeAnswered would
        // carry over from the case before.
        password::Prompt = {};
        saver = MakeDefaultProcWindow();
        whenWaiting = [this] { Answer(); };
    }
    // A null password turns protection on but leaves the Password entry unwritten, which differs
    // from storing an empty one.
    void Protect(const char* password) {
        WriteSetting("PWProtected", "1");
        if (password) {
            // Twenty characters and a terminator: strnlen cuts longer input at 20, and the zero
            // fill ends the string.
            char stored[21] = {};
            std::memcpy(stored, password, strnlen(password, 20));
            password::ScramblePassword(stored);
            WritePrivateProfileString("ScreenSaver", "Password", stored, "control.ini");
        }
    }
    // Answers the prompt with `typed` (and `finish`), and the notice with Enter.
    void Answer() {
        HWND d = dialogs::Current();
        if (!d) {
            return;
        }
        char caption[64];
        GetWindowText(d, caption, sizeof caption);
        // Control 107 tells the two dialogs apart: the one that has it is taken as the prompt, the
        // other as the notice.
        if (GetDlgItem(d, 107)) {
            // A further prompt is still counted but gets no keys unless allowSecondPrompt is set,
            // so a test can see prompts reach 2 without answering again.
            if (++prompts > 1 && !allowSecondPrompt) {
                return;
            }
            RECT r;
            GetWindowRect(d, &r);
            promptRect = r;
            // MF_ENABLED is 0, so a Close item still in use would make this false.
            closeGreyed = GetMenuState(GetSystemMenu(d, FALSE), SC_CLOSE, MF_BYCOMMAND) != 0;
            // The hook runs before any key is sent, so it sees the prompt open and its field not
            // yet typed in.
            if (duringPrompt) {
                duringPrompt(d);
            }
            Type(typed);
            Key(finish);
        } else {
            ++notices;
            EXPECT_TRUE(password::Prompt.NoticeOpen);
            Key(VK_RETURN);
        }
    }
    // The result is 1 when the saver may close and 0 when it must stay.
    INT Wake() { return password::CheckPasswordOnWake(saver); }

    HWND saver = 0;
    std::string typed;
    // Enter submits the typed text; Escape cancels, whatever was typed.
    int finish = VK_RETURN;
    int prompts = 0, notices = 0;
    bool allowSecondPrompt = false;
    bool closeGreyed = false;
    // In screen coordinates, with right and bottom exclusive; it holds the last prompt that was
    // answered.
    RECT promptRect;
    std::function<void(HWND)> duringPrompt;
};

TEST_F(PromptTest, WithoutProtectionTheSaverMayCloseAtOnce) {
    EXPECT_EQ(Wake(), 1); // no profile file at all
    WriteSetting("PWProtected", "0");
    EXPECT_EQ(Wake(), 1);
    EXPECT_EQ(prompts, 0);
}

TEST_F(PromptTest, OutcomesOfOnePrompt) {
    struct Case {
        const char* stored; // null: no stored password
        const char* typed;
        int finish;
        INT result;
        int notices;
    };
    // Escape refuses even the right password, and without a notice, since nothing was judged. With
    // no stored password only empty text passes: "" gives 1, "x" gives 0 and a notice.
    const Case cases[] = {
        {"Secret", "secret", VK_RETURN, 1, 0}, {"Secret", "SECRET", VK_RETURN, 1, 0},
        {"Secret", "wrong", VK_RETURN, 0, 1},  {"Secret", "", VK_RETURN, 0, 1},
        {"Secret", "secret", VK_ESCAPE, 0, 0}, {nullptr, "", VK_RETURN, 1, 0},
        {nullptr, "x", VK_RETURN, 0, 1},
    };
    for (const Case& c : cases) {
        // Protect(nullptr) does not remove an earlier password, so the null cases rely on this
        // fresh start; with "Secret" still stored, empty text would be refused.
        SetUp();
        // SetUp leaves the counters alone. If prompts stayed at 1, Answer would take this case's
        // prompt for a second one and send it no keys.
        prompts = notices = 0;
        Protect(c.stored);
        typed = c.typed;
        finish = c.finish;
        EXPECT_EQ(Wake(), c.result) << (c.stored ? c.stored : "-") << " / " << c.typed;
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(notices, c.notices);
        EXPECT_FALSE(password::Prompt.NoticeOpen);
        // Each dialog must have released its procedure instance by the time the check returns.
        EXPECT_EQ(module::LiveProcInstances(), 0);
    }
}

// Under the lock, the protection the file held when the lock began stands, whatever becomes of
// the file, and the lock's word on the password is the one that counts.
TEST_F(PromptTest, WhateverBecomesOfTheFileTheLockKeepsItsProtectionAndJudgesThePassword) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        void (*make)(const std::string& file);
    };
    // Each entry changes the settings after the lock has begun, by replacing the file, or by
    // rewriting or emptying what it holds.
    const Case cases[] = {
        {"gone", [](auto& file) { fs::remove(file); }},
        {"a folder",
         [](auto& file) {
             // The regular file has to go first, since a directory cannot be created under a name
             // already in use.
             fs::remove(file);
             fs::create_directory(file);
         }},
        {"a FIFO",
         [](auto& file) {
             fs::remove(file);
             ::mkfifo(file.c_str(), 0600);
         }},
        {"protection off",
         [](auto&) {
             WritePrivateProfileString("Screen Saver.Dintels", "PWProtected", "0", "control.ini");
         }},
        {"the password emptied",
         [](auto&) { WritePrivateProfileString("ScreenSaver", "Password", "", "control.ini"); }},
        {"emptied", [](auto& file) { std::ofstream(file, std::ios::trunc).flush(); }},
    };
    for (const Case& c : cases) {
        for (const char* attempt : {"", "secret"}) {
            SetUp();
            prompts = notices = 0;
            Protect("Secret");
            // This has to come after Protect and before c.make: it keeps the protection as the
            // file has it now, and the change that follows must not reach it.
            cli::KeepProtectionForTheLock(true);
            // The host's verdict replaces the comparison with the file. Once the stored password
            // is emptied, an empty attempt would match the file, yet it must still be refused
            // because the judge accepts only "secret".
            host->judge = [](const std::string& t) {
                return win16::HostVerdict{t == "secret" ? win16::HostVerdict::Kind::Right
                                                        : win16::HostVerdict::Kind::Wrong};
            };
            c.make(configDir + "/control.ini");
            typed = attempt;
            // An empty attempt starts with the terminator, so *attempt is 0 and a refusal is
            // expected; "secret" expects 1.
            EXPECT_EQ(Wake(), *attempt ? 1 : 0) << c.name << " / '" << attempt << "'";
            EXPECT_EQ(prompts, 1) << c.name;
        }
    }
}

TEST_F(PromptTest, PromptIsCentredWithCloseGreyedAndTheFieldStopsAtTwenty) {
    Protect("abcdefghijklmnopqrst");
    // The 26 letters begin with the 20 stored ones, so the check passes only if the field drops
    // the last six.
    typed = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(Wake(), 1) << "the extra characters never reached the field";
    EXPECT_TRUE(closeGreyed);
    int w = promptRect.right - promptRect.left, h = promptRect.bottom - promptRect.top;
    // Integer division truncates toward zero, so an odd width of 201 gives 320 - 100 = 220.
    EXPECT_EQ(promptRect.left, 320 + (-w) / 2);
    EXPECT_EQ(promptRect.top, 240 + (-h) / 2);
}

TEST_F(PromptTest, TheCaptionShowsNoSystemMenuBoxThatWouldDoNothing) {
    Protect("pw");
    typed = "pw";
    // Starts at -1 so that the final check fails if the hook never ran; 0 then really means that
    // no pixel differed.
    int differing = -1;
    duringPrompt = [&](HWND d) {
        RECT r;
        GetWindowRect(d, &r);
        // Left of the centred title the caption is one colour, where the box used to be.
        int top = r.top + FrameWidth, left = r.left + FrameWidth;
        // The reference pixel lies just right of the area scanned below, so anything drawn inside
        // that area shows up against it.
        std::uint32_t caption = screen::PixelAt(left + 2 * CaptionHeight, top + 2);
        differing = 0;
        for (int y = top; y < top + CaptionHeight - 1; ++y) {
            for (int x = left; x < left + 2 * CaptionHeight; ++x) {
                differing += screen::PixelAt(x, y) != caption;
            }
        }
    };
    EXPECT_EQ(Wake(), 1);
    EXPECT_EQ(differing, 0);
}

// The prompt above a cratering terrain, whose greys the host shows from where they are.
class PromptOverTerrain : public PromptTest {
  protected:
    void SetUp() override {
        // Shown reads the host's own copy of the pixels, so the host has to keep them; both
        // options are chosen before the base SetUp runs.
        screen.keepPixels = true;
        screen.sharedGreys = true;
        PromptTest::SetUp();
        ASSERT_EQ(terrain::TerrainCreate(), 1);
        HDC dc = GetDC(saver);
        terrain::TerrainTick(saver, dc, 1); // the plain's grey, and the shade table
        ReleaseDC(saver, dc);
    }
    void TearDown() override { terrain::TerrainDestroy(); }
    // A crater at (x, y), drawn as a tick draws it.
    void Strike(INT x, INT y, double r) {
        using terrain::Terrain;
        HDC dc = GetDC(saver);
        // The strike and the redraw are given no buffers, so the locked pointers are put in
        // Terrain for them first.
        Terrain.heights = static_cast<WORD*>(GlobalLock(Terrain.HeightField));
        Terrain.frame = static_cast<BYTE*>(GlobalLock(Terrain.FrameImage));
        HPALETTE kept = SelectPalette(dc, Terrain.GreyPalette, FALSE);
        RealizePalette(dc);
        terrain::Extent e = terrain::StrikeImpact(x, y, r);
        // Only the extent the impact reports is redrawn about its centre, so a crater near the
        // prompt makes a drawing that may reach over its edge.
        terrain::RenderRect(dc, x, y, e.halfWidth, e.halfHeight);
        SelectPalette(dc, kept, FALSE);
        GlobalUnlock(Terrain.FrameImage);
        GlobalUnlock(Terrain.HeightField);
        // The pointers hold only while the blocks are locked, so they are cleared to keep later
        // code from using them.
        Terrain.frame = nullptr;
        Terrain.heights = nullptr;
        ReleaseDC(saver, dc);
    }
    // The pixels of r as the host shows them, which must be the composed screen's.
    std::vector<std::uint32_t> Shown(const RECT& r) {
        // The first host window is taken as the screen, 640 pixels to a row: pixel (3, 2) is at 2
        // * 640 + 3 = 1283.
        const auto& pixels = host->windows.begin()->second.pixels;
        std::vector<std::uint32_t> out;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                out.push_back(pixels[std::size_t(y) * 640 + x]);
                EXPECT_EQ(out.back(), screen::PixelAt(x, y)) << x << "," << y;
            }
        }
        return out;
    }
    // Each of the frame's nested lines is one colour all round: no control draws on it.
    void ExpectFrameWhole(const RECT& r) {
        for (int i = 0; i < FrameWidth; ++i) {
            const int x0 = r.left + i, y0 = r.top + i, x1 = r.right - 1 - i, y1 = r.bottom - 1 - i;
            const std::uint32_t line = screen::PixelAt(x0, y0);
            // Corners are counted in both loops, which does no harm as only a total of 0 passes.
            int off = 0;
            for (int x = x0; x <= x1; ++x) {
                off += (screen::PixelAt(x, y0) != line) + (screen::PixelAt(x, y1) != line);
            }
            for (int y = y0; y <= y1; ++y) {
                off += (screen::PixelAt(x0, y) != line) + (screen::PixelAt(x1, y) != line);
            }
            EXPECT_EQ(off, 0) << "frame line " << i << " is drawn over in places";
        }
    }
};

TEST_F(PromptOverTerrain, ItsFrameIsWholeAndNoCraterAlongAnyEdgeTouchesAPixelOfIt) {
    Protect("pw");
    typed = "pw";
    duringPrompt = [&](HWND d) {
        RECT r;
        GetWindowRect(d, &r);
        // Brings the host up to date with the composed screen, which Shown requires to be equal
        // pixel for pixel.
        screen::Present();
        ExpectFrameWhole(r);
        const std::vector<std::uint32_t> before = Shown(r);
        const INT w = INT(r.right - r.left), h = INT(r.bottom - r.top);
        // Centres on, just inside and just outside each edge line, a little way along it.
        for (INT d : {-12, -2, -1, 0, 1, 2, 12}) {
            // Steps are eighths of a side, from one eighth before its start to one eighth past its
            // end, so the corners are struck from both sides too.
            for (int step = -1; step <= 9; ++step) {
                const INT alongX = INT(r.left + step * w / 8), alongY = INT(r.top + step * h / 8);
                for (double radius : {4.0, 11.0}) {
                    // At d = 0 all four centres lie on the first pixel outside the prompt. A
                    // positive d moves the top and left centres inward but the bottom and right
                    // ones outward.
                    Strike(alongX, INT(r.top - 1 + d), radius);
                    Strike(alongX, INT(r.bottom + d), radius);
                    Strike(INT(r.left - 1 + d), alongY, radius);
                    Strike(INT(r.right + d), alongY, radius);
                }
            }
            screen::Present();
            // A failed ASSERT leaves only this hook, so Answer still types the password and the
            // prompt can end.
            ASSERT_EQ(Shown(r), before) << "with craters " << d << " from the edges";
        }
    };
    EXPECT_EQ(Wake(), 1);
    EXPECT_EQ(prompts, 1);
}

TEST_F(PromptTest, OnTwoMonitorsThePromptIsCentredOnThePrimaryOne) {
    // The screen is 640 x 480; the primary monitor is the left 400 pixels of it.
    host->primary = {0, 0, 400, 480};
    Protect("pw");
    typed = "pw";
    EXPECT_EQ(Wake(), 1);
    int w = promptRect.right - promptRect.left, h = promptRect.bottom - promptRect.top;
    // The middle of the primary monitor is 400 / 2 = 200, not the 320 of the whole screen.
    EXPECT_EQ(promptRect.left, 200 - w / 2);
    EXPECT_EQ(promptRect.top, 240 - h / 2);
}

TEST_F(PromptTest, ThePointerShowsOverThePromptAndNotOverTheSaver) {
    Protect("pw");
    typed = "pw";
    // Sends a pointer move through the host's event queue and returns the cursor the host shows
    // once it has been handled.
    auto pointAt = [this](int x, int y) {
        win16::HostEvent move;
        move.kind = win16::HostEvent::Kind::PointerMove;
        move.x = x;
        move.y = y;
        host->Push(move);
        Pump();
        return host->cursor;
    };
    EXPECT_EQ(pointAt(5, 5), HostCursor::None);
    // Wake calls the check directly, past the saver's window procedure, so the flag is raised by
    // hand.
    framework::DefaultProc.WakeInProgress = true; // as while the saver asks
    duringPrompt = [&](HWND d) {
        RECT r;
        GetWindowRect(d, &r);
        EXPECT_EQ(pointAt((r.left + r.right) / 2, (r.top + r.bottom) / 2), HostCursor::Arrow);
        EXPECT_EQ(pointAt(r.left + 3, r.top + 3), HostCursor::Arrow) << "the frame is the prompt's";
        EXPECT_EQ(pointAt(2, 2), HostCursor::None);
    };
    EXPECT_EQ(Wake(), 1);
}

TEST_F(PromptTest, RefusesCloseSwitchingAndTheTaskList) {
    Protect("pw");
    typed = "pw";
    duringPrompt = [](HWND d) {
        for (WPARAM command : {SC_CLOSE, SC_TASKLIST, SC_HOTKEY}) {
            // A result of 1 marks the command as handled, so it goes no further and the prompt
            // stays.
            EXPECT_EQ(SendMessage(d, WM_SYSCOMMAND, command, 0), 1) << std::hex << command;
        }
        for (WPARAM command : {SC_NEXTWINDOW, SC_PREVWINDOW}) {
            // The switching commands are answered with the prompt's own handle, in place of
            // another window's.
            EXPECT_EQ(SendMessage(d, WM_SYSCOMMAND, command, 0), LRESULT(d));
        }
        for (UINT m : {WM_ACTIVATE, WM_ACTIVATEAPP, WM_NCACTIVATE}) {
            // A wParam of 0 means losing activation, which the procedure claims as handled;
            // gaining it, with 1, is left to default handling.
            EXPECT_EQ(password::DLGGETPASSWORD(d, m, 0, 0), TRUE);
            EXPECT_EQ(password::DLGGETPASSWORD(d, m, 1, 0), FALSE);
        }
        password::Prompt.NoticeOpen = true; // the notice may take the activation
        EXPECT_EQ(password::DLGGETPASSWORD(d, WM_NCACTIVATE, 0, 0), FALSE);
        EXPECT_EQ(password::DLGGETPASSWORD(d, WM_SYSCOMMAND, SC_NEXTWINDOW, 0), FALSE);
        // Lowered again before Answer goes on, since no notice is really open.
        password::Prompt.NoticeOpen = false;
        EXPECT_EQ(dialogs::Current(), d) << "still open";
    };
    EXPECT_EQ(Wake(), 1);
}

TEST_F(PromptTest, NoticeEndsOnAnyCommandAndOnClose) {
    Protect("pw");
    typed = "nope";
    int closedBy = 0;
    // Takes the place of Answer, so this lambda keeps its own counts and answers the notice with a
    // command, not with Enter.
    whenWaiting = [&] {
        HWND d = dialogs::Current();
        if (d && GetDlgItem(d, 107)) {
            if (++prompts == 1) {
                Type(typed);
                Key(VK_RETURN);
            }
        } else if (d) {
            ++closedBy;
            EXPECT_EQ(SendMessage(d, WM_NCACTIVATE, 0, 0), 1);
            EXPECT_EQ(SendMessage(d, WM_SYSCOMMAND, SC_TASKLIST, 0), 1);
            SendMessage(d, WM_SYSCOMMAND, SC_CLOSE, 0); // Close is Cancel: any command ends it
        }
    };
    EXPECT_EQ(Wake(), 0);
    EXPECT_EQ(closedBy, 1);
    EXPECT_TRUE(password::Prompt.NoticeAnswered);
}

TEST_F(PromptTest, WakeInProgressKeepsASecondPromptFromOpening) {
    Protect("pw");
    typed = "pw";
    // These messages arrive while the first wake is still asking; the saver must absorb them, and
    // refuse to lose activation, without asking again.
    duringPrompt = [this](HWND) {
        EXPECT_EQ(SendMessage(saver, WM_KEYDOWN, 'Z', 0), 0);
        EXPECT_EQ(SendMessage(saver, WM_LBUTTONDOWN, 0, 0), 0);
        EXPECT_EQ(SendMessage(saver, WM_NCACTIVATE, 0, 0), 1);
    };
    // Lets a second prompt be answered if one does open, so that it would show in the count of
    // prompts.
    allowSecondPrompt = true;
    // Sent to the saver and not through Wake, because the guard under test belongs to the saver's
    // window procedure.
    EXPECT_EQ(SendMessage(saver, WM_KEYDOWN, 'A', 0), 0);
    EXPECT_EQ(prompts, 1);
}

TEST_F(PromptTest, RefusedWakeLeavesTheAnchorForKeysAndRearmsForPointerTravel) {
    Protect("pw");
    typed = "wrong";
    SetCursorPos(100, 100);
    // Clears what the cursor move queued, so the message sent next is the one that sets the
    // anchor.
    testing_support::DrainQueue();
    SendMessage(saver, WM_MOUSEMOVE, 0, 0); // arms at (100, 100)
    SendMessage(saver, WM_KEYDOWN, 'A', 0); // refused
    EXPECT_FALSE(framework::DefaultProc.WakeInProgress);
    // A refusal after a key keeps the anchor at (100, 100), so the later move to 105 counts as 5
    // pixels of travel and wakes without arming first.
    EXPECT_TRUE(framework::DefaultProc.MouseAnchorValid);
    EXPECT_EQ(GetFocus(), saver);
    SetCursorPos(105, 100);
    testing_support::DrainQueue();
    SendMessage(saver, WM_MOUSEMOVE, 0, 0); // more than 3 from the old anchor: wakes at once
    EXPECT_EQ(prompts, 2);
    // After a refused pointer wake the anchor is dropped, so the next move sets a new one and does
    // not ask again at once.
    EXPECT_FALSE(framework::DefaultProc.MouseAnchorValid) << "a refused pointer wake re-arms";
}

} // namespace
