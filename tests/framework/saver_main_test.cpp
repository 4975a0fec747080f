// Start-up: the command table, the pen registration, previous instances and a whole saver run.
#include "framework/saver_main.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/module.h"
#include "platform/user/message_queue.h"
#include "platform/user/system_info.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"
#include "resources/module.h"
#include "support/saver_fixture.h"

#include <cctype>

namespace {

using namespace win16;
using framework::RunMode;

// Checks start-up from the command text to the last clean-up. The table test calls SelectRunMode
// alone; the others run the whole of SaverMain against a headless host. SaverMain returns only
// when the saver has ended, so a test acts and looks inside the run through host->onWait, which
// counts waits and pushes events at chosen ones. What must hold after the run, such as released
// resources or the events delivered, is checked once SaverMain is back.
TEST(SelectRunMode, CommandTextsToModes) {
    struct Case {
        const char* text;
        RunMode mode;
    };
    const Case cases[] = {
        {"/s", RunMode::SaverMode},         {"-s", RunMode::SaverMode},
        {"s", RunMode::SaverMode},          {"/S", RunMode::SaverMode},
        {"-S", RunMode::SaverMode},         {"S", RunMode::SaverMode},
        {"/c", RunMode::ConfigureOwned},    {"-c", RunMode::ConfigureOwned},
        {"c", RunMode::ConfigureOwned},     {"/C", RunMode::ConfigureOwned},
        {"-C", RunMode::ConfigureOwned},    {"C", RunMode::ConfigureOwned},
        {"", RunMode::ConfigureUnowned},    {" /s", RunMode::ConfigureUnowned},
        {"/s ", RunMode::ConfigureUnowned}, {"/sx", RunMode::ConfigureUnowned},
        {"//s", RunMode::ConfigureUnowned}, {"/c 1234", RunMode::ConfigureUnowned},
        {"/p", RunMode::ConfigureUnowned},  {"ss", RunMode::ConfigureUnowned},
        {"\\s", RunMode::ConfigureUnowned}, {"/a", RunMode::ConfigureUnowned},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framework::SelectRunMode(c.text), c.mode) << "'" << c.text << "'";
    }
}

// Lives at file level because the fake is called through a plain function pointer and cannot
// capture a test's locals. A test that reads it clears it first.
std::vector<std::pair<WORD, BOOL>> penCalls;
void FakeRegisterPenApp(WORD flags, BOOL registering) {
    penCalls.emplace_back(flags, registering);
}

class SaverMainTest : public testing_support::SaverTest {
  protected:
    void QuitAfterWaits(std::uint32_t waits) {
        host->onWait = [waits](host::HeadlessHost& h) {
            if (h.waits == waits) {
                win16::HostEvent key;
                key.kind = win16::HostEvent::Kind::KeyDown;
                key.vk = 'Q';
                h.Push(key);
            }
        };
    }
    // Meant for after SaverMain has returned. The counts are compared with zero, not with an
    // earlier value, so a test that calls this must not itself hold a hook, a global block, a GDI
    // object or a top-level window.
    void ExpectEverythingUndone() {
        EXPECT_EQ(hooks::Installed(), 0);
        EXPECT_EQ(module::LiveProcInstances(), 0);
        EXPECT_EQ(global_heap::LiveBlocks(), 0);
        EXPECT_EQ(gdi::LiveObjects(), 0);
        EXPECT_TRUE(window_manager::TopLevelWindows().empty());
    }
};

TEST_F(SaverMainTest, WakeByAKeyEndsTheRunWithStatusZero) {
    HWND seen = 0;
    host->onWait = [&](host::HeadlessHost& h) {
        // The window handle is noted while the saver runs, because by the end the window is
        // destroyed and only the copy in seen can show that there was one.
        if (h.waits == 1) {
            seen = framework::Framework.SaverWindow;
            EXPECT_TRUE(h.grabbed);
            EXPECT_EQ(hooks::Installed(), 1);
        }
        // The key comes at the fifth wait, not the first, to leave room for ticks; the
        // GreyClearPending check after the run depends on them.
        if (h.waits == 5) {
            win16::HostEvent key;
            key.kind = win16::HostEvent::Kind::KeyDown;
            key.vk = VK_SPACE;
            h.Push(key);
        }
    };
    EXPECT_EQ(framework::SaverMain(instance, 0, "/s", 1), 0);
    EXPECT_NE(seen, 0);
    EXPECT_FALSE(host->screenOpen);
    EXPECT_FALSE(terrain::Terrain.GreyClearPending) << "ticks ran";
    ExpectEverythingUndone();
}

TEST_F(SaverMainTest, PreviousInstanceShowsNothingAndStillSetsUpAndUndoes) {
    // A previous instance other than 0 is what makes this run end without a single wait. The
    // program's own handle serves, as the test needs only a nonzero one.
    EXPECT_EQ(framework::SaverMain(instance, instance, "/s", 1), 0);
    EXPECT_EQ(host->waits, 0u);
    EXPECT_FALSE(host->screenOpen);
    // Shows that the message was registered even though no saver was shown.
    EXPECT_NE(framework::Framework.HelpMessage, 0);
    ExpectEverythingUndone();
}

TEST_F(SaverMainTest, PenExtensionIsRegisteredFirstAndUnregisteredLast) {
    penCalls.clear();
    EXPECT_EQ(framework::SaverMain(instance, instance, "/s", 1), 0);
    // The first run has no pen extension installed and must get by without calling one.
    EXPECT_TRUE(penCalls.empty());
    module::InstallPenExtension(AsFarProc(FakeRegisterPenApp));
    EXPECT_EQ(framework::SaverMain(instance, instance, "/s", 1), 0);
    EXPECT_EQ(penCalls, (std::vector<std::pair<WORD, BOOL>>{{1, TRUE}, {1, FALSE}}));
    // Takes the fake out again, so that later tests run without a pen extension.
    module::InstallPenExtension(nullptr);
}

TEST_F(SaverMainTest, HelpMessageIsRegisteredUnderTheProfileSection) {
    EXPECT_EQ(framework::SaverMain(instance, instance, "/s", 1), 0);
    // Registered message names are compared without regard to letter case, so this spelling gives
    // the same number as the one the program registered.
    EXPECT_EQ(framework::Framework.HelpMessage, RegisterWindowMessage("screen saver.DINTELS"));
    // RegisterWindowMessage hands out numbers from 0xC000 up; a failed registration would give 0.
    EXPECT_GE(framework::Framework.HelpMessage, 0xC000);
}

TEST_F(SaverMainTest, SaverWindowIsTopmostPopupOverTheWholeScreen) {
    // The window can be examined only from inside a wait, while the saver is running. The button
    // press at the end of the callback wakes the saver and lets SaverMain return.
    host->onWait = [](host::HeadlessHost& h) {
        HWND w = framework::Framework.SaverWindow;
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ(r, (RECT{0, 0, 640, 480}));
        EXPECT_EQ(DWORD(GetWindowLong(w, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
        EXPECT_EQ(DWORD(GetWindowLong(w, GWL_EXSTYLE)), WS_EX_TOPMOST);
        EXPECT_EQ(message_queue::TimerInterval(w, 200), 0);
        win16::HostEvent press;
        press.kind = win16::HostEvent::Kind::ButtonDown;
        press.x = 10;
        press.y = 10;
        h.Push(press);
    };
    EXPECT_EQ(framework::SaverMain(instance, 0, "-S", 1), 0);
}

// The saver ends of its own accord only after a successful wake; it ends otherwise only when
// the host tells it to, which a lock's host does not take for the end of the lock.
TEST_F(SaverMainTest, OnlyASuccessfulWakeEndsTheSaverUnasked) {
    struct Case {
        const char* name;
        bool protect;
        win16::HostEvent::Kind event;
        bool unasked;
    };
    const Case cases[] = {
        {"a key without protection", false, win16::HostEvent::Kind::KeyDown, true},
        {"the host going away", false, win16::HostEvent::Kind::Quit, false},
        {"a close request", false, win16::HostEvent::Kind::CloseRequest, false},
        {"a key with protection, the prompt cancelled", true, win16::HostEvent::Kind::KeyDown,
         false},
    };
    for (const Case& c : cases) {
        // Each case starts afresh, because the waits 3 and 8 below are counted within one run. The
        // setting and the callback come after this call so that they belong to the new run.
        StartSaver({640, 480, 1000, false, true});
        if (c.protect) {
            WriteSetting("PWProtected", "1");
        }
        host->onWait = [&c](host::HeadlessHost& h) {
            win16::HostEvent e;
            // The case's own event comes at wait 3 and a Quit at wait 8. An unprotected key ends
            // the saver before the Quit is due; a close request or a cancelled prompt leaves it
            // running, and the Quit then ends the run.
            e.kind = h.waits == 3 ? c.event : win16::HostEvent::Kind::Quit;
            e.vk = c.protect ? VK_ESCAPE : 'K';
            if (h.waits == 3 || h.waits == 8) {
                h.Push(e);
            }
        };
        framework::SaverMain(instance, 0, "/s", 1);
        // For the protected case Escape arrives at wait 3, the saver goes on, and the Quit at wait
        // 8 is delivered: !quitDelivered is false, as unasked says.
        EXPECT_EQ(!host->quitDelivered, c.unasked) << c.name;
    }
}

TEST_F(SaverMainTest, CloseRequestsDoNotEndTheSaver) {
    host->onWait = [](host::HeadlessHost& h) {
        win16::HostEvent e;
        if (h.waits == 2) {
            e.kind = win16::HostEvent::Kind::CloseRequest;
            h.Push(e);
        } else if (h.waits == 6) {
            // Four waits after the close request the window must still exist; only then does the
            // key end the run.
            EXPECT_TRUE(IsWindow(framework::Framework.SaverWindow));
            e.kind = win16::HostEvent::Kind::KeyDown;
            e.vk = VK_ESCAPE;
            h.Push(e);
        }
    };
    EXPECT_EQ(framework::SaverMain(instance, 0, "/s", 1), 0);
    // Had the close request ended the saver, the callback's check at wait 6 would never have run
    // and could not have failed. This line catches that.
    EXPECT_GE(host->waits, 6u);
}

} // namespace

namespace {

TEST(Module, ExportsResolveByNameOnTheProgramsInstance) {
    win16::HINSTANCE instance = win16::LoadProgramModule(&resources::DintelsModule());
    EXPECT_STREQ(resources::DintelsModule().description, "SCRNSAVE :Dintels");
    for (const char* name : {"SCREENSAVERPROC", "SCREENSAVERCONFIGUREDIALOG", "DLGRELATED",
                             "HELPMESSAGEFILTERHOOKFUNCTION", "DLGGETPASSWORD",
                             "DLGINVALIDPASSWORD", "DLGCHANGEPASSWORD"}) {
        EXPECT_NE(win16::GetProcAddress(instance, name), nullptr) << name;
    }
    // Export names are matched with their letter case, so the lower-case spelling finds nothing.
    EXPECT_EQ(win16::GetProcAddress(instance, "screensaverproc"), nullptr);
    EXPECT_EQ(win16::GetProcAddress(0, "RegisterPenApp"), nullptr);
}

} // namespace

namespace {

// A wake by the pointer opens the prompt with nothing typed yet: every key typed after it
// counts, the first one too.
TEST_F(SaverMainTest, AfterAPointerWakeEveryTypedKeyReachesThePrompt) {
    StartSaver({640, 480, 1000, false, true});
    WriteSetting("PWProtected", "1");
    // Plays the password check: only exactly "ab" is right, so a lost or an extra key gives a
    // wrong verdict.
    host->judge = [](const std::string& typed) {
        return win16::HostVerdict{typed == "ab" ? win16::HostVerdict::Kind::Right
                                                : win16::HostVerdict::Kind::Wrong};
    };
    host->onWait = [](host::HeadlessHost& h) {
        auto push = [&h](win16::HostEvent::Kind kind, int vk, const char* text, int x) {
            win16::HostEvent e;
            e.kind = kind;
            e.vk = vk;
            e.text = text;
            e.x = e.y = x;
            h.Push(e);
        };
        using K = win16::HostEvent::Kind;
        if (h.waits == 3) {
            push(K::PointerMove, 0, "", 100); // arms the tracking
            push(K::PointerMove, 0, "", 140); // wakes
        } else if (h.waits == 6) {
            // Each letter is sent as a keyboard would send it: key down with the upper-case key
            // code, the text, key up. For "a" that is 'A', "a", 'A'; only the Text event carries
            // the character itself.
            for (const char* c : {"a", "b"}) {
                push(K::KeyDown, std::toupper(c[0]), "", 140);
                push(K::Text, 0, c, 140);
                push(K::KeyUp, std::toupper(c[0]), "", 140);
            }
            push(K::KeyDown, VK_RETURN, "", 140);
        } else if (h.waits == 40) {
            // A way out if the password fails, so that the test ends with a failure instead of
            // running on. In a good run it is never delivered, which the last check confirms.
            push(K::Quit, 0, "", 0);
        }
    };
    framework::SaverMain(instance, 0, "/s", 1);
    ASSERT_FALSE(host->tries.empty());
    // If the key that follows the wake were swallowed, the first try would read "b".
    EXPECT_EQ(host->tries[0], "ab");
    EXPECT_FALSE(host->quitDelivered) << "the password did not end the saver";
}

} // namespace
