// The guard holds the screen and the input; this side only draws, turns the guard's records
// into input, and says when it is alive, where it draws and what was typed.
#include "host/x11/guarded_host.h"

#include "host/x11/display_info.h"
#include "host/x11/presenter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace host::x11 {

using win16::HostEvent;

namespace {

constexpr int FirstWordMs = 10000; // the guard's settings and parent after our hello

} // namespace

std::unique_ptr<GuardedHost> GuardedHost::Open(int socket, const wire::Record& settings,
                                               std::string& error) {
    std::unique_ptr<GuardedHost> h(new GuardedHost(socket));
    wire::Record parent;
    if (!wire::WaitForRecord(socket, parent, wire::RecordKind::Parent, FirstWordMs)) {
        error = "the lock's guard sent no window to draw in";
        return nullptr;
    }
    // The keyboard's layout is read after the first frame: the screen matters more just then.
    if (!h->Connect(error)) {
        if (!h->conn_) {
            h->link_.Send(wire::RecordKind::Lost); // the server took no connection now: no crash
        }
        return nullptr;
    }
    h->link_.TakeSettings(settings);
    h->parent_ = parent.window;
    h->below_ = parent.value;
    h->width_ = std::max<int>(parent.width, 1);
    h->height_ = std::max<int>(parent.height, 1);
    h->nextWidth_ = h->width_;
    h->nextHeight_ = h->height_;
    h->primary_ = PrimaryMonitorOf(h->conn_, h->screen_->root, h->width_, h->height_);
    return h;
}

// The guard ends the lock on our word and closes its end; we stay until it has, so that it
// hears the word from a saver that is still there rather than finding one that has gone.
void GuardedHost::EndLock() {
    link_.Send(wire::RecordKind::Unlock);
}

// The saver's window lies inside the guard's covering window; the guard maps it, and only
// while it holds the keyboard, so nothing of ours shows while another program could read keys.
bool GuardedHost::MakeScreenWindow() {
    xcb_window_t xid =
        MakeChild(parent_, DrawEvents, cursor_ == win16::HostCursor::Arrow ? arrow_ : blank_);
    if (!xid) {
        return false; // the covering window is gone; the guard will name its next one
    }
    if (HostWindow* w = Find(screenId_)) {
        w->xid = xid;
        w->mapped = w->covered = false; // until the guard maps it
    }
    link_.Send(wire::RecordKind::Window, xid);
    presenter_->PrepareScreen(xid, width_, height_);
    copyDue_ = true; // after the first frame, which matters more just then
    return true;
}

// A window of ours the size of the screen inside one of the guard's, or 0 when that is gone.
// No background: the server paints nothing of its own when the guard maps it, and the guard's
// window, in the first frame's grey, shows until the first frame. Override-redirect, so that a
// client that redirects the parent's children cannot keep the guard from mapping it.
xcb_window_t GuardedHost::MakeChild(xcb_window_t parent, std::uint32_t events,
                                    xcb_cursor_t cursor) {
    xcb_window_t xid = xcb_generate_id(conn_);
    std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1, events, cursor};
    xcb_generic_error_t* error = xcb_request_check(
        conn_, xcb_create_window_checked(conn_, XCB_COPY_FROM_PARENT, xid, parent, 0, 0,
                                         std::uint16_t(width_), std::uint16_t(height_), 0,
                                         XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                         XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT |
                                             XCB_CW_EVENT_MASK | XCB_CW_CURSOR,
                                         values));
    if (error) {
        std::free(error);
        return 0;
    }
    return xid;
}

// A compositing manager that paints over the overlay shows what lies on top of the root: the
// guard's window below, with this copy of ours inside it. Where no manager runs, the overlay
// hides it and the host leaves it undrawn.
void GuardedHost::MakeCopyWindow() {
    if (copy_) {
        xcb_destroy_window(conn_, copy_);
        copy_ = 0;
    }
    copyShown_ = false; // until the server says it shows
    if (!below_) {
        return;
    }
    xcb_window_t xid = MakeChild(below_, DrawEvents, XCB_NONE);
    if (!xid) {
        return; // the window below is gone; the guard will name its next one
    }
    if (!presenter_->PrepareScreen(xid, width_, height_)) {
        xcb_destroy_window(conn_, xid); // two plain images a frame would cost too much
        return;
    }
    copy_ = xid;
    link_.Send(wire::RecordKind::Window, xid);
}

int GuardedHost::OpenWindow(const win16::HostWindowSpec& request) {
    if (!request.screen || screenId_) {
        return 0;
    }
    HostWindow w;
    w.screen = true;
    int id = AddWindow(w);
    MakeScreenWindow();
    xcb_flush(conn_);
    return id;
}

void GuardedHost::SetCursor(win16::HostCursor cursor) {
    cursor_ = cursor;
    if (HostWindow* w = Find(screenId_); w && w->xid) {
        std::uint32_t shape = cursor == win16::HostCursor::Arrow ? arrow_ : blank_;
        xcb_change_window_attributes(conn_, w->xid, XCB_CW_CURSOR, &shape);
        xcb_flush(conn_);
    }
}

// The guard judges; until it answers, the screen stands still and whatever is typed is lost.
win16::HostVerdict GuardedHost::JudgePassword(const std::string& typed) {
    win16::HostVerdict verdict =
        link_.Judge(typed, [this](const wire::Record& r, int) { HandleRecord(r); });
    NoteGuardGone();
    return verdict;
}

void GuardedHost::NoteGuardGone() {
    if (link_.Gone()) {
        gone_ = true; // the guard is gone: nothing is left to draw for
        PushQuit();
    }
}

// Destroyed with the covering window, or on its own by another client: the window is made
// again where it can be made; the guard names a new covering window otherwise.
void GuardedHost::WindowGone(int) {
    MakeScreenWindow();
}

void GuardedHost::HandleRecord(const wire::Record& r) {
    HostEvent h;
    h.window = screenId_;
    switch (r.kind) {
    case wire::RecordKind::Key:
        Key(r.pressed != 0, xcb_keycode_t(r.code), r.state, screenId_);
        return;
    case wire::RecordKind::Refused:
        h.kind = HostEvent::Kind::Refused;
        Push(h);
        return;
    case wire::RecordKind::Parent:
        if (r.width != width_ || r.height != height_) {
            // The program goes on in the size it has until it starts again in this one.
            nextWidth_ = std::max<int>(r.width, 1);
            nextHeight_ = std::max<int>(r.height, 1);
            if (!std::exchange(resized_, true)) {
                h.kind = HostEvent::Kind::Resized;
                Push(h);
            }
            return;
        }
        // A new covering window, which may even have the old one's number: start over in it.
        nextWidth_ = width_;
        nextHeight_ = height_;
        parent_ = r.window;
        below_ = r.value;
        if (HostWindow* w = Find(screenId_)) {
            if (w->xid) {
                xcb_destroy_window(conn_, w->xid);
                w->xid = 0;
            }
            MakeScreenWindow(); // shown again in full once the guard maps it
        }
        return;
    default:
        if (guarded::PointerEventOf(r, h)) {
            NoteState(r.state);
            Push(h);
        }
        return;
    }
}

void GuardedHost::ReadMore() {
    // This beats too, also while frames come too late for any wait.
    link_.ReadAll([this](const wire::Record& r, int) { HandleRecord(r); });
    if (link_.Gone()) {
        NoteGuardGone();
    } else if (xcb_connection_has_error(conn_) && !quitSent_) {
        link_.Send(wire::RecordKind::Lost);
    }
}

void GuardedHost::BeforeWait(std::uint32_t& timeoutMs) {
    link_.Beat();
    // The keyboard's layout and the fonts are read after the first frame, not at the first
    // wake: short of memory either may take seconds, and a wake must show its prompt at once.
    if (presented_) {
        KeyboardNow();
        fonts_.OpenAll();
        if (std::exchange(copyDue_, false)) {
            MakeCopyWindow();
        }
    }
    timeoutMs = std::min<std::uint32_t>(timeoutMs, guarded::GuardLink::BeatMs);
}

bool GuardedHost::Refit() {
    width_ = nextWidth_;
    height_ = nextHeight_;
    primary_ = PrimaryMonitorOf(conn_, screen_->root, width_, height_);
    return true;
}

} // namespace host::x11
