// The F1 filter: what becomes a help request, where it goes, and what is passed on.
#include "framework/help_hook.h"
#include "framework/saver_main.h"
#include "platform/far_pointer.h"
#include "platform/user/message_queue.h"
#include "platform/user/system_info.h"
#include "platform/user/window.h"
#include "support/recorder.h"
#include "support/saver_fixture.h"

namespace {

using namespace win16;

// Calls the help filter directly, without a running dialog, and reads its decision from three
// places: the returned value, the count kept by PreviousFilter, and the messages left in the
// queue. Filter wraps a message in a far pointer as the hook's LPARAM, and Posted empties the
// queue into a vector. SetUp has to link both filters and drain the queue before a test uses
// either.
int previousCalls = 0;
// Plays the filter that was installed earlier. Its 77 differs from the 0 and 1 the help filter
// answers with by itself, so a 77 in a test shows that the call went down the chain.
LRESULT PreviousFilter(INT, WPARAM, LPARAM) {
    ++previousCalls;
    return 77;
}

class HelpHook : public testing_support::SaverTest {
  protected:
    void SetUp() override {
        SaverTest::SetUp();
        previousCalls = 0;
        framework::Framework.HelpMessage = RegisterWindowMessage("Screen Saver.Dintels");
        // Goes in before the help filter, so that the second SetWindowsHook returns this one as
        // the hook to pass calls on to, and PreviousFilterHook keeps it.
        SetWindowsHook(WH_MSGFILTER, PreviousFilter);
        framework::Framework.PreviousFilterHook =
            SetWindowsHook(WH_MSGFILTER, framework::HELPMESSAGEFILTERHOOKFUNCTION);
        dialog = testing_support::MakeRecordingWindow(WS_POPUP | WS_VISIBLE, 0, 0, 0, 100, 100);
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "Child";
        RegisterClass(&wc);
        field = CreateWindowEx(0, "Child", "", WS_CHILD | WS_VISIBLE, 5, 5, 20, 10, dialog,
                               HMENU(104), 0, nullptr);
        // Creating the windows may leave messages behind; with those gone, Posted shows only what
        // the filter posted.
        testing_support::DrainQueue();
    }
    LRESULT Filter(INT code, UINT message, WPARAM wParam, HWND target) {
        MSG m{target, message, wParam, 0, 0, {}};
        FarPointer<MSG> p(&m);
        return framework::HELPMESSAGEFILTERHOOKFUNCTION(code, 0, p.lParam());
    }
    std::vector<MSG> Posted() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            out.push_back(m);
        }
        return out;
    }
    HWND dialog = 0, field = 0;
};

TEST_F(HelpHook, RulesByCodeAndMessage) {
    struct Case {
        INT code;
        UINT message;
        WPARAM key;
        LRESULT result;
        int previous; // calls reaching the earlier filter
        bool posted;
    };
    const Case cases[] = {
        {MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, 1, 0, true},      // F1, also with Shift or Ctrl
        {MSGF_DIALOGBOX, WM_SYSKEYDOWN, VK_F1, 77, 1, false}, // Alt+F1 is passed on
        {MSGF_DIALOGBOX, WM_KEYDOWN, 'A', 77, 1, false},
        {MSGF_DIALOGBOX, WM_KEYUP, VK_F1, 77, 1, false},
        {MSGF_MENU, WM_KEYDOWN, VK_F1, 0, 0, false}, // other inner loops: as usual
        {-1, WM_KEYDOWN, VK_F1, 77, 1, false},       // negative codes are passed on
    };
    for (const Case& c : cases) {
        previousCalls = 0;
        EXPECT_EQ(Filter(c.code, c.message, c.key, field), c.result) << c.code << " " << c.key;
        EXPECT_EQ(previousCalls, c.previous);
        std::vector<MSG> posted = Posted();
        // Stops the test before posted[0] could be read from an empty vector.
        ASSERT_EQ(posted.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(posted[0].hwnd, dialog) << "to the dialog, not the field";
            EXPECT_EQ(posted[0].message, framework::Framework.HelpMessage);
        }
    }
}

TEST_F(HelpHook, EveryRepeatPostsAndAWindowlessKeyIsPassedOn) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Filter(MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, field), 1);
    }
    EXPECT_EQ(Posted().size(), 3u);
    // With no target window there is no dialog to ask for help, so F1 gives 77 here instead of 1.
    EXPECT_EQ(Filter(MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, 0), 77);
}

TEST_F(HelpHook, TargetClimbsChildWindowsToTheFirstThatIsNot) {
    EXPECT_EQ(framework::FindHelpTarget(field), dialog);
    EXPECT_EQ(framework::FindHelpTarget(dialog), dialog);
    // Has the child style but parent 0: there is nothing to climb to, so the window itself is
    // expected back.
    HWND orphan = CreateWindowEx(0, "Child", "", WS_CHILD, 0, 0, 1, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(framework::FindHelpTarget(orphan), orphan);
}

} // namespace
