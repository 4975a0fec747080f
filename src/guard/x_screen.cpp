// The X display's side of the guard: it covers every screen, holds the keyboard and pointer,
// and connects again when another client kills its connection.
#include "guard/x_screen.h"

#include "guard/clock.h"
#include "guard/display_socket.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace guard {
namespace {

constexpr std::uint32_t RetryGrabMs = 100;  // while another client holds the input
constexpr std::uint32_t RegrabMs = 1000;    // even when nothing seems wrong
constexpr std::uint32_t CheckMs = 1000;     // is the cover still whole and on top?
constexpr std::uint32_t GoneMs = 2000;      // a server whose socket is shut this long is gone
constexpr std::uint32_t OtherLockMs = 1000; // a lock that holds the lock file covers within it

} // namespace

int XScreen::Open(std::uint32_t asks, bool othersHoldLockFile) {
    if (!cover_.Connect()) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "dintels: cannot open the X display '%s'\n", display ? display : "");
        return 1;
    }
    server_ = PeerPid(cover_.Descriptor());
    // A screen the saver cannot draw on would stay black with no way to unlock it.
    if (int depth = 0; !cover_.Drawable(depth)) {
        std::fprintf(stderr,
                     "dintels: cannot lock this X display: its colours (depth %d) are not true "
                     "colour of 16 or 32 bits a pixel\n",
                     depth);
        return 1;
    }
    cover_.Asks(asks);
    // A second start while a lock runs changes nothing, whether the lock file told (it is held)
    // or not (a lock started with another home or runtime folder has a file of its own).
    if (othersHoldLockFile ? AnotherLockRuns(asks) : cover_.AnotherLockCovers(asks)) {
        return 0;
    }
    if (cover_.BreaksGrabs()) {
        std::fputs("dintels: the keyboard layout has keys that break every grab "
                   "(grab:break_actions); the lock takes its grabs back at once\n",
                   stderr);
    }
    cover_.Make();
    cover_.Grab();
    return -1;
}

// Another process holds the lock file: a lock of ours covers the display within a second, or
// the file proves nothing and the screen is locked all the same.
bool XScreen::AnotherLockRuns(std::uint32_t asks) {
    std::uint32_t start = Now();
    do {
        if (cover_.AnotherLockCovers(asks)) {
            return true;
        }
        poll(nullptr, 0, int(RetryGrabMs));
    } while (!Due(Now(), start, OtherLockMs));
    std::fputs("dintels: another process holds the lock file, but no lock covers the display "
               "that asks as much; locking it anyway\n",
               stderr);
    return false;
}

// Another client may kill our connection, and shut others out or fill the server meanwhile:
// as long as the server's socket still takes connections, we ask again every 100 ms.
bool XScreen::Reconnect(std::uint32_t now) {
    if (!lost_) {
        lost_ = true;
        lastHeard_ = now;
        cover_.Disconnect();
    }
    if (Due(now, lastAttempt_, RetryGrabMs)) {
        lastAttempt_ = now;
        if (cover_.Connect(true)) {
            // A new server in the old one's place is another session: this lock is over.
            if (server_ && PeerPid(cover_.Descriptor()) != server_) {
                cover_.Disconnect();
                return false;
            }
            lost_ = refused_ = false;
            cover_.Make();
            cover_.Grab();
            return true;
        }
        if (ServerListening(std::getenv("DISPLAY"), server_)) {
            lastHeard_ = now;
            if (!refused_) {
                refused_ = true;
                std::fputs("dintels: the X display takes no new connection now; asking again\n",
                           stderr);
            }
        }
    }
    if (Due(now, lastHeard_, GoneMs)) {
        cover_.Disconnect();
        return false;
    }
    return true;
}

void XScreen::Tend(std::uint32_t now) {
    if (lost_) {
        return;
    }
    if (Due(now, lastGrab_, cover_.Held() ? RegrabMs : RetryGrabMs)) {
        lastGrab_ = now;
        cover_.Grab();
        cover_.Raise();
    }
    if (Due(now, lastCheck_, CheckMs)) {
        lastCheck_ = now;
        cover_.Check();
    }
    cover_.RaiseIfWanted(now);
}

void XScreen::TellSaver(SaverProcess& saver) {
    cover_.Sync();
    wire::Record r;
    r.kind = wire::RecordKind::Parent;
    r.window = cover_.Window();
    r.value = cover_.Below();
    r.width = cover_.Width();
    r.height = cover_.Height();
    saver.Send(r);
}

void XScreen::OnSaverRecord(const wire::Record& r) {
    if (r.kind == wire::RecordKind::Window) {
        cover_.AdoptSaverWindow(r.window);
    }
}

bool XScreen::Next(wire::Record& input, bool& held) {
    xcb_generic_event_t* e = lost_ ? nullptr : cover_.NextEvent();
    if (!e) {
        return false;
    }
    held = cover_.Handle(e, input);
    std::free(e);
    return true;
}

void XScreen::Release() {
    cover_.Remove();
    cover_.Disconnect();
}

} // namespace guard
