// Desktop windows take their input as the window manager gives it to them, and a close
// request from their title bar goes to the program to answer.
#include "host/x11/desktop_host.h"

#include "host/x11/clipboard.h"

#include <algorithm>
#include <cstdlib>

namespace host::x11 {

using win16::HostEvent;

namespace {

// Opens top-level windows through the base class's helpers and turns X events into HostEvents,
// which Push hands on to the program. Place works out where a new window goes, reading the askedX
// and askedY that OpenWindow stored for its owner. Keyboard focus waits until a window is mapped;
// until then focusWanted records the wish. The clipboard is made on first use, and from then on
// sees each event before the switch in HandleEvent does.
constexpr std::uint32_t WindowEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                       XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                       XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_FOCUS_CHANGE;

} // namespace

std::unique_ptr<DesktopHost> DesktopHost::Open(std::string& error) {
    std::unique_ptr<DesktopHost> h(new DesktopHost());
    // The keyboard is opened only once Connect has succeeded; when either fails, the half-made
    // host is destroyed on return.
    if (!h->Connect(error) || !h->OpenKeyboard(error)) {
        return nullptr;
    }
    return h;
}

// Defined here rather than in the header, where Clipboard is only declared: unique_ptr needs the
// whole type to delete it. The clipboard was made on the base's conn_, so it goes before the
// base's destructor runs.
DesktopHost::~DesktopHost() {
    clipboard_.reset();
}

int DesktopHost::OpenWindow(const win16::HostWindowSpec& request) {
    if (request.screen) {
        return 0; // a saver's screen is the guard's alone
    }
    HostWindow w;
    win16::HostRect at = Place(request);
    // The place as requested, not the one Place returned: Place measures how far an owner has
    // strayed from these numbers when it puts an owned window beside it.
    w.askedX = request.x;
    w.askedY = request.y;
    w.width = at.w;
    w.height = at.h;
    // Both minimum sizes must be positive; with either at zero the window is made with a fixed
    // size and as a dialog.
    const bool resizable = request.minW > 0 && request.minH > 0;
    w.xid = MakeTopLevel(at.x, at.y, at.w, at.h, request.title, !resizable, WindowEvents,
                         request.minW, request.minH);
    // One the person may resize is an ordinary window, which window managers give a frame to
    // resize by; the others are dialogs.
    SetProperty(w.xid, atoms_.windowType, XCB_ATOM_ATOM, 32, 1,
                resizable ? &atoms_.normalType : &atoms_.dialogType);
    // Names the owner to the window manager, which needs to know it before the window is mapped
    // below.
    if (HostWindow* owner = Find(request.owner)) {
        SetProperty(w.xid, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner->xid);
    }
    xcb_map_window(conn_, w.xid);
    w.focusWanted = true;
    int id = AddWindow(w);
    xcb_flush(conn_);
    return id;
}

// Where the program asked, on the screen: an owned window as far from its owner as asked,
// wherever the owner has been moved to since.
win16::HostRect DesktopHost::Place(const win16::HostWindowSpec& request) const {
    // The server refuses a window of zero width or height, hence at least 1.
    win16::HostRect at{request.x, request.y, std::max(request.w, 1), std::max(request.h, 1)};
    auto owner = windows_.find(request.owner);
    if (owner != windows_.end() && owner->second.xid) {
        const HostWindow& o = owner->second;
        // Asks where the owner's top left corner now lies on the root, and waits for the answer.
        // On an error the reply is null and the request's own coordinates stand.
        xcb_translate_coordinates_reply_t* moved = xcb_translate_coordinates_reply(
            conn_, xcb_translate_coordinates(conn_, o.xid, screen_->root, 0, 0), nullptr);
        if (moved) {
            // An owner asked for at x 100 and now at 400 moves a window asked for at 150 to 450.
            at.x += moved->dst_x - o.askedX;
            at.y += moved->dst_y - o.askedY;
            std::free(moved);
        }
    }
    // The lower bound is applied last, so a window wider than the screen starts at 0 and runs off
    // the right. On a screen 1920 wide, a window 400 wide asked for at 1700 lands at 1520.
    at.x = std::max(0, std::min(at.x, width_ - at.w));
    at.y = std::max(0, std::min(at.y, height_ - at.h));
    return at;
}

void DesktopHost::SetTitle(int window, const std::string& utf8) {
    if (HostWindow* w = Find(window)) {
        SetTitleOf(w->xid, utf8);
    }
}

void DesktopHost::FocusWindow(int window) {
    HostWindow* w = Find(window);
    if (!w) {
        return;
    }
    if (!w->mapped) {
        w->focusWanted = true; // a window that is not viewable yet cannot take the focus
        return;
    }
    w->focusWanted = false;
    std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(conn_, w->xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, w->xid, XCB_CURRENT_TIME);
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w->xid;
    m.type = atoms_.activeWindow;
    m.data.data32[0] = 1; // from an application
    // Sent to the root with these masks, the message reaches the window manager, which may
    // otherwise keep its own idea of the active window.
    xcb_send_event(conn_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(conn_);
}

void DesktopHost::HandleEvent(std::uint8_t type, xcb_generic_event_t* e) {
    // Selection events end here. The event still belongs to the caller, and nothing below frees
    // it.
    if (clipboard_ && clipboard_->Handle(e)) {
        return;
    }
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        Key(type == XCB_KEY_PRESS, k->detail, k->state, IdOf(k->event));
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        if (b->detail == 4 || b->detail == 5) {
            // The wheel: a press and a release of button 4 (away from the user) or 5 a notch.
            if (type == XCB_BUTTON_PRESS) {
                // Only the press counts; the release that follows it is dropped, or each notch
                // would scroll twice.
                HostEvent h;
                h.kind = HostEvent::Kind::Wheel;
                h.window = IdOf(b->event);
                h.wheel = b->detail == 4 ? 1 : -1;
                h.x = b->event_x;
                h.y = b->event_y;
                Push(h);
            }
        } else if (int button = HostButton(b->detail); button >= 0) {
            HostEvent h;
            h.kind =
                type == XCB_BUTTON_PRESS ? HostEvent::Kind::ButtonDown : HostEvent::Kind::ButtonUp;
            h.window = IdOf(b->event);
            h.button = button;
            h.x = b->event_x;
            h.y = b->event_y;
            Push(h);
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        HostWindow* w = Find(IdOf(c->window));
        // Reports of a mere move, or of a size already known, make no event. The stored size
        // starts as the one the window was created with, so the first report at that size is
        // silent too.
        if (w && c->event == c->window && (c->width != w->width || c->height != w->height)) {
            w->width = c->width;
            w->height = c->height;
            HostEvent h;
            h.kind = HostEvent::Kind::Resize;
            h.window = IdOf(c->window);
            h.w = c->width;
            h.h = c->height;
            Push(h);
        }
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        HostEvent h;
        h.kind = HostEvent::Kind::PointerMove;
        h.window = IdOf(m->event);
        h.x = m->event_x;
        h.y = m->event_y;
        Push(h);
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* f = reinterpret_cast<xcb_focus_in_event_t*>(e);
        // A keyboard grab, such as a window manager's shortcut, takes the focus only for a moment,
        // and the two details concern a child window or the pointer's position; none of these is a
        // change the program should hear of.
        bool real = f->mode != XCB_NOTIFY_MODE_GRAB && f->mode != XCB_NOTIFY_MODE_UNGRAB &&
                    f->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
                    f->detail != XCB_NOTIFY_DETAIL_POINTER;
        if (real) {
            HostEvent h;
            h.kind =
                type == XCB_FOCUS_IN ? HostEvent::Kind::FocusGained : HostEvent::Kind::FocusLost;
            h.window = IdOf(f->event);
            Push(h);
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        // The window stays open: only the event is queued, and a message for an unknown window,
        // whose id is 0, is dropped.
        if (int id = IdOf(m->window); IsCloseRequest(*m) && id) {
            HostEvent h;
            h.kind = HostEvent::Kind::CloseRequest;
            h.window = id;
            Push(h);
        }
        break;
    }
    default:
        break;
    }
}

Clipboard& DesktopHost::TheClipboard() {
    if (!clipboard_) {
        clipboard_ = std::make_unique<Clipboard>(conn_);
    }
    return *clipboard_;
}

std::string DesktopHost::ClipboardText() {
    // Get waits for the selection's owner, and other events may arrive meanwhile. The callback
    // owns them, so it frees each after Dispatch has handled it.
    return TheClipboard().Get([this](xcb_generic_event_t* e) {
        Dispatch(e);
        std::free(e);
    });
}

void DesktopHost::SetClipboardText(const std::string& utf8) {
    TheClipboard().Set(utf8);
}

} // namespace host::x11
