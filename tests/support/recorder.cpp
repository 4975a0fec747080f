// The recording class answers everything with the platform's default processing.
#include "support/recorder.h"

#include "platform/user/message_queue.h"
#include "platform/user/window.h"

namespace testing_support {

using namespace win16;

// Logs the messages of all recording windows in one shared list, in order of arrival, which
// MessagesTo filters by window. Nothing here empties the list.
std::vector<Call> Calls;

namespace {

LRESULT RecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Logged before default processing, so messages sent from inside it come later in the list.
    Calls.push_back({w, m, wp, lp});
    return DefWindowProc(w, m, wp, lp);
}

} // namespace

HWND MakeRecordingWindow(DWORD style, DWORD exStyle, int x, int y, int w, int h) {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Recorder";
    RegisterClass(&wc);
    return CreateWindowEx(exStyle, "Recorder", "", style, INT(x), INT(y), INT(w), INT(h), 0, 0, 0,
                          nullptr);
}

std::vector<UINT> MessagesTo(HWND window) {
    std::vector<UINT> out;
    for (const Call& c : Calls) {
        if (c.window == window) {
            out.push_back(c.message);
        }
    }
    return out;
}

void DrainQueue() {
    MSG m;
    // PM_REMOVE takes each message out; otherwise the loop would never end.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    }
}

} // namespace testing_support
