// Records go one at a time; the guard reads them as they come.
#include "host/x11/guard_link.h"

#include <chrono>
#include <poll.h>

namespace host::x11 {

// Reads records off the guard's socket until one of the wanted kind arrives, and sends the saver's
// own records back over the same socket. The wait returns false when the socket closes or the time
// runs out; a record of another kind is dropped, its contents overwritten by the next read. Only
// the heartbeat keeps state between calls.
bool GuardLink::Wait(guard::Record& record, guard::RecordKind kind, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        switch (Receive(record)) {
        case guard::Received::Record:
            if (record.kind == kind) {
                return true;
            }
            continue;
        case guard::Received::Closed:
            return false;
        case guard::Received::Nothing:
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A remainder under one millisecond is cut to zero and ends the wait.
        if (left.count() <= 0) {
            return false;
        }
        // The result of poll is not needed: whatever woke it, the loop reads again and works out
        // the time left afresh.
        pollfd p{socket_, POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

void GuardLink::SendWindow(std::uint32_t window) {
    guard::Record r;
    r.kind = guard::RecordKind::Window;
    r.window = window;
    guard::SendRecord(socket_, r);
}

void GuardLink::Beat(std::uint32_t now) {
    // The unsigned difference survives the clock wrapping: from 0xFFFFFFF0 to 0x10 is 32 ms, so no
    // beat goes out.
    if (beaten_ && now - lastBeat_ < 250) {
        return;
    }
    beaten_ = true;
    lastBeat_ = now;
    guard::Record r;
    r.kind = guard::RecordKind::Heartbeat;
    guard::SendRecord(socket_, r);
}

void GuardLink::Unlock() {
    guard::Record r;
    r.kind = guard::RecordKind::Unlock;
    guard::SendRecord(socket_, r);
}

void GuardLink::Lost() {
    guard::Record r;
    r.kind = guard::RecordKind::Lost;
    guard::SendRecord(socket_, r);
}

} // namespace host::x11
