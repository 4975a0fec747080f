// The queue and the idle step: timers and paints only when the queue is empty, then a frame.
#include "platform/user/message_queue.h"

#include "platform/gdi/screen.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/global_memory.h"
#include "platform/system.h"
#include "platform/user/input.h"
#include "platform/user/window.h"
#include "platform/user/window_manager.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace win16 {
namespace {

constexpr std::size_t QueueLimit = 4096;
constexpr DWORD TicksPerSecond = 60;

struct Timer {
    HWND window = 0;
    UINT id = 0;
    UINT interval = 0;
    DWORD last = 0;
    int ticksDue = 0; // what is left of this frame's ticks, for a timer of interval 0
};

struct Paint {
    HWND window = 0;
    bool erase = true;
};

struct State {
    std::deque<MSG> queue;
    std::vector<Timer> timers;
    std::vector<Paint> paints;
    bool quitPosted = false;
    INT quitStatus = 0;
    bool frameStarted = false;
    bool framesPaused = false; // frames were wanted while nobody could see the screen
    DWORD frameOrigin = 0;
    DWORD frameIndex = 0;
};

State state;

// A host whose frames cost much more than a tick has them carry several ticks, as many times
// less often: the terrain moves as fast, and each frame shows what the last of as many frames
// of one tick would have.
int TicksPerFrame() {
    return std::clamp(TheHost().TicksPerFrame(), 1, 3);
}

DWORD MsOfFrames(DWORD frames) {
    return DWORD(std::uint64_t(frames) * 1000 * std::uint64_t(TicksPerFrame()) / TicksPerSecond);
}

DWORD FrameDeadline() {
    return state.frameOrigin + MsOfFrames(state.frameIndex);
}

bool Reached(DWORD now, DWORD deadline) {
    return std::int32_t(now - deadline) >= 0;
}

bool TakeQueued(MSG* msg, HWND window, UINT first, UINT last) {
    for (auto it = state.queue.begin(); it != state.queue.end(); ++it) {
        bool windowMatches = window == 0 || it->hwnd == window;
        bool rangeMatches =
            (first == 0 && last == 0) || (it->message >= first && it->message <= last);
        if (windowMatches && rangeMatches) {
            *msg = *it;
            *it = MSG{}; // a typed character leaves no copy in the queue's memory
            state.queue.erase(it);
            return true;
        }
    }
    return false;
}

// Nothing is timed while nobody can see the screen: the timers wait, and go on afterwards.
bool TakeTimer(MSG* msg, DWORD now) {
    if (state.timers.empty() || !TheHost().Seen()) {
        return false;
    }
    // Timers of interval 0 take turns, the one with the most ticks of the frame left first, so
    // that two of them fire in the order two frames of one tick each would fire them.
    int most = 0;
    for (const Timer& t : state.timers) {
        most = t.interval == 0 ? std::max(most, t.ticksDue) : most;
    }
    for (Timer& t : state.timers) {
        bool due =
            t.interval == 0 ? most > 0 && t.ticksDue == most : Reached(now, t.last + t.interval);
        if (due) {
            if (t.interval == 0) {
                --t.ticksDue;
            }
            t.last = now;
            *msg = MSG{t.window, WM_TIMER, WPARAM(t.id), 0, now, {}};
            GetCursorPos(&msg->pt);
            return true;
        }
    }
    return false;
}

bool TakePaint(MSG* msg) {
    if (state.paints.empty()) {
        return false;
    }
    *msg = MSG{state.paints.front().window, WM_PAINT, 0, 0, GetTickCount(), {}};
    return true;
}

void SendCompacting() {
    if (!global_heap::TakeCompactingNotice()) {
        return;
    }
    for (HWND w : window_manager::TopLevelWindows()) {
        SendMessage(w, WM_COMPACTING, 0x8000, 0);
    }
}

bool HasFrameTimer() {
    return std::any_of(state.timers.begin(), state.timers.end(),
                       [](const Timer& t) { return t.interval == 0; });
}

void FrameDue() {
    for (Timer& t : state.timers) {
        if (t.interval == 0) {
            t.ticksDue = TicksPerFrame();
        }
    }
}

// Milliseconds until the next frame or timer, 0xFFFFFFFF when none is due.
std::uint32_t UntilNextTimer(DWORD now, bool framed) {
    std::uint32_t timeout = 0xFFFFFFFF;
    if (framed) {
        if (!state.frameStarted) {
            state.frameStarted = true;
            state.frameOrigin = now;
            state.frameIndex = 1;
        }
        DWORD deadline = FrameDeadline();
        timeout = Reached(now, deadline) ? 0 : deadline - now;
    }
    for (const Timer& t : state.timers) {
        if (t.interval != 0) {
            DWORD due = t.last + t.interval;
            timeout = std::min<std::uint32_t>(timeout, Reached(now, due) ? 0 : due - now);
        }
    }
    return timeout;
}

// Frames wanted while nobody could see the screen start afresh, the first at once.
bool ResumeFrames(DWORD now) {
    if (!state.framesPaused || !HasFrameTimer()) {
        return false;
    }
    state.framesPaused = false;
    state.frameStarted = true;
    state.frameOrigin = now;
    state.frameIndex = 1;
    FrameDue();
    return true;
}

// Nothing to hand out: show the frame, then sleep until the next frame, timer or input. While
// nobody can see the screen the sleep has no end but the host's.
void Idle() {
    screen::Present();
    Host& host = TheHost();
    DWORD now = host.Clock();
    const bool seen = host.Seen();
    const bool framed = HasFrameTimer();
    if (seen && ResumeFrames(now)) {
        return;
    }
    std::uint32_t timeout = seen ? UntilNextTimer(now, framed) : 0xFFFFFFFF;
    state.framesPaused = state.framesPaused || (framed && !seen);
    if (timeout > 0) {
        host.Wait(timeout);
    }
    if (!host.Seen()) {
        return;
    }
    now = host.Clock();
    if (ResumeFrames(now)) {
        return;
    }
    if (framed && Reached(now, FrameDeadline())) {
        // A late frame restarts the schedule instead of firing catch-up ticks.
        if (Reached(now, FrameDeadline() + MsOfFrames(1))) {
            state.frameOrigin = now;
            state.frameIndex = 0;
        }
        ++state.frameIndex;
        FrameDue();
    }
}

} // namespace

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (state.queue.size() >= QueueLimit || (window && !IsWindow(window))) {
        return FALSE;
    }
    MSG m{window, message, wParam, lParam, GetTickCount(), {}};
    GetCursorPos(&m.pt);
    state.queue.push_back(m);
    return TRUE;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    SendCompacting();
    MSG m;
    while (!TakeQueued(&m, window, first, last)) {
        if (!input::Pump()) {
            return FALSE;
        }
    }
    if (remove == PM_NOREMOVE) {
        state.queue.push_front(m);
    }
    *msg = m;
    return TRUE;
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
    for (;;) {
        SendCompacting();
        if (TakeQueued(msg, window, first, last)) {
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        if (input::Pump()) {
            continue;
        }
        if (state.quitPosted) {
            state.quitPosted = false;
            *msg = MSG{0, WM_QUIT, WPARAM(state.quitStatus), 0, GetTickCount(), {}};
            return FALSE;
        }
        if (TakeTimer(msg, GetTickCount()) || TakePaint(msg)) {
            return TRUE;
        }
        Idle();
    }
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) {
        return FALSE;
    }
    WPARAM ch = 0;
    switch (msg->wParam) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
        ch = msg->wParam;
        break;
    default:
        if (input::KeyDown(VK_CONTROL) && msg->wParam >= 'A' && msg->wParam <= 'Z') {
            ch = WPARAM(msg->wParam - 'A' + 1);
        }
    }
    if (!ch) {
        return FALSE;
    }
    PostMessage(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg || !msg->hwnd) {
        return 0;
    }
    LRESULT r = SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    if (msg->message == WM_PAINT) {
        // A window that did not validate its paint request is not asked again and again.
        message_queue::ValidatePaint(msg->hwnd);
    }
    return r;
}

void PostQuitMessage(INT status) {
    state.quitPosted = true;
    state.quitStatus = status;
}

UINT SetTimer(HWND window, UINT id, UINT interval, FARPROC) {
    if (!IsWindow(window) || window == GetDesktopWindow()) {
        return 0;
    }
    DWORD now = GetTickCount();
    // Frames asked for before anybody sees the screen start at once when somebody does.
    state.framesPaused = state.framesPaused || (interval == 0 && !TheHost().Seen());
    for (Timer& t : state.timers) {
        if (t.window == window && t.id == id) {
            t = Timer{window, id, interval, now, 0};
            return id ? id : 1;
        }
    }
    state.timers.push_back(Timer{window, id, interval, now, 0});
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT id) {
    auto n = std::erase_if(state.timers,
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    std::erase_if(state.queue, [&](const MSG& m) {
        return m.hwnd == window && m.message == WM_TIMER && m.wParam == id;
    });
    return n ? TRUE : FALSE;
}

namespace message_queue {

void Reset() {
    state = State{};
}

void NeedPaint(HWND window) {
    // Painted after whatever was waiting, so a parent's erase never covers a child's paint.
    std::erase_if(state.paints, [&](const Paint& p) { return p.window == window; });
    state.paints.push_back({window, true});
}

void ValidatePaint(HWND window) {
    auto it = std::find_if(state.paints.begin(), state.paints.end(),
                           [&](const Paint& p) { return p.window == window; });
    if (it == state.paints.end()) {
        return;
    }
    bool erase = it->erase;
    state.paints.erase(it);
    if (erase) {
        SendMessage(window, WM_ERASEBKGND, 0, 0);
    }
}

void ForgetWindow(HWND window) {
    std::erase_if(state.queue, [&](const MSG& m) { return m.hwnd == window; });
    std::erase_if(state.timers, [&](const Timer& t) { return t.window == window; });
    std::erase_if(state.paints, [&](const Paint& p) { return p.window == window; });
}

int TimerCount() {
    return int(state.timers.size());
}

int TimerInterval(HWND window, UINT id) {
    for (const Timer& t : state.timers) {
        if (t.window == window && t.id == id) {
            return t.interval;
        }
    }
    return -1;
}

} // namespace message_queue
} // namespace win16
