// Metrics from the host, messages registered by name, and the chain of message filters.
#include "platform/user/system_info.h"

#include "platform/far_pointer.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/system.h"

#include <algorithm>
#include <string>
#include <vector>

namespace win16 {
namespace {

// A filter is known to its callers by id, so an id kept after the filter is removed finds nothing
// instead of a stale procedure.
struct Hook {
    HHOOK id;
    HOOKPROC procedure;
};

struct State {
    std::vector<std::string> messages;
    std::vector<Hook> filters; // newest first
    HHOOK nextHookId = 1;
};

State state;

} // namespace

INT GetSystemMetrics(INT index) {
    switch (index) {
    case SM_CXSCREEN:
        return INT(TheHost().ScreenWidth());
    case SM_CYSCREEN:
        return INT(TheHost().ScreenHeight());
    case SM_PENWINDOWS:
        return INT(module::PenExtension());
    default:
        return 0;
    }
}

// The number is 0xC000 plus the name's position, so names stay in the list until Reset: the third
// distinct name gets 0xC002. Null counts as the empty name.
UINT RegisterWindowMessage(const char* text) {
    std::string name = text ? text : "";
    for (std::size_t i = 0; i < state.messages.size(); ++i) {
        if (lstrcmpi(state.messages[i].c_str(), name.c_str()) == 0) {
            return UINT(0xC000 + i);
        }
    }
    // The last number given out is 0xFFFE, at position 0x3FFE; after that new names get 0, while
    // known ones are still found above.
    if (state.messages.size() >= 0x3FFF) {
        return 0;
    }
    state.messages.push_back(name);
    return UINT(0xC000 + state.messages.size() - 1);
}

HICON LoadIcon(HINSTANCE instance, UINT id) {
    if (instance == 0 && id >= IDI_HAND && id <= IDI_ASTERISK) {
        return HICON(id);
    }
    return 0;
}

// The returned id is what the new filter hands to DefHookProc to pass a message on; 0 ends the
// chain.
HHOOK SetWindowsHook(INT kind, HOOKPROC procedure) {
    if (kind != WH_MSGFILTER || !procedure) {
        return 0;
    }
    HHOOK previous = state.filters.empty() ? 0 : state.filters.front().id;
    state.filters.insert(state.filters.begin(), Hook{state.nextHookId++, procedure});
    return previous;
}

BOOL UnhookWindowsHook(INT kind, HOOKPROC procedure) {
    if (kind != WH_MSGFILTER) {
        return FALSE;
    }
    // The list is newest first, so a procedure installed twice loses its latest entry.
    auto it = std::find_if(state.filters.begin(), state.filters.end(),
                           [&](const Hook& h) { return h.procedure == procedure; });
    if (it == state.filters.end()) {
        return FALSE;
    }
    state.filters.erase(it);
    return TRUE;
}

LRESULT DefHookProc(INT code, WPARAM wParam, LPARAM lParam, HHOOK* next) {
    if (!next || *next == 0) {
        return 0;
    }
    auto it = std::find_if(state.filters.begin(), state.filters.end(),
                           [&](const Hook& h) { return h.id == *next; });
    if (it == state.filters.end()) {
        return 0;
    }
    return it->procedure(code, wParam, lParam);
}

namespace hooks {

// Ids and message numbers start over, so values obtained before a reset may afterwards name
// something else.
void Reset() {
    state.filters.clear();
    state.messages.clear();
    state.nextHookId = 1;
}

BOOL CallMessageFilter(MSG* msg, INT code) {
    if (state.filters.empty() || !msg) {
        return FALSE;
    }
    FarPointer<MSG> p(msg);
    // Calls the newest filter alone; older ones see the message if that filter passes it on
    // through DefHookProc.
    return state.filters.front().procedure(code, 0, p.lParam()) ? TRUE : FALSE;
}

int Installed() {
    return int(state.filters.size());
}

} // namespace hooks
} // namespace win16
