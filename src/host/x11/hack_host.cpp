// Only drawing is a hack's business: no input ends it; a new size starts the saver over and
// the window going ends it.
#include "host/x11/hack_host.h"

#include "host/x11/presenter.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace host::x11 {

std::unique_ptr<HackHost> HackHost::Open(const HackTarget& target, std::string& error) {
    std::unique_ptr<HackHost> h(new HackHost());
    if (!h->Connect(error) || !h->Take(target, error)) {
        return nullptr;
    }
    return h;
}

// A preview, a screen-saver daemon's window or the root is drawn into as it is; our own
// window is an ordinary one of the desktop's.
bool HackHost::Take(const HackTarget& target, std::string& error) {
    if (target.kind == HackTarget::Kind::Own) {
        target_ = MakeTopLevel(0, 0, target.width, target.height, "Dintels", false, DrawEvents);
        ownTarget_ = true;
        width_ = target.width;
        height_ = target.height;
        xcb_map_window(conn_, target_);
        xcb_flush(conn_);
        return true;
    }
    xcb_window_t xid = target.window;
    if (!xid) {
        if (const char* named = std::getenv("XSCREENSAVER_WINDOW"); named && *named) {
            char* end = nullptr;
            unsigned long id = std::strtoul(named, &end, 0);
            xid = end && *end == 0 ? xcb_window_t(id) : 0;
        }
        xid = xid ? xid : screen_->root;
    }
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, xid), nullptr);
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, xid), nullptr);
    std::optional<PixelFormat> format;
    if (g && a) {
        format = PixelFormat::Of(xcb_get_setup(conn_), screen_, a->visual, g->depth);
    }
    bool usable = format && *format == format_;
    if (g && a && !usable) {
        error = "cannot draw into window " + Hex(xid) + ": its colours are not the screen's";
    } else if (!usable) {
        error = "there is no window " + Hex(xid) + " to draw into";
    } else {
        width_ = std::clamp<int>(g->width, 1, 16384);
        height_ = std::clamp<int>(g->height, 1, 16384);
        targetShown_ = a->map_state != XCB_MAP_STATE_UNMAPPED;
    }
    std::free(g);
    std::free(a);
    if (!usable) {
        return false;
    }
    // Each client selects its own events on a window, so this takes nothing from its owner.
    std::uint32_t mask = DrawEvents;
    xcb_change_window_attributes(conn_, xid, XCB_CW_EVENT_MASK, &mask);
    target_ = xid;
    primary_ = {0, 0, width_, height_};
    return true;
}

int HackHost::OpenWindow(const win16::HostWindowSpec&) {
    HostWindow w;
    w.xid = target_;
    w.screen = true;
    w.ours = false;
    w.mapped = targetShown_; // our own window is told when it is mapped
    int id = AddWindow(w);
    presenter_->PrepareScreen(target_, width_, height_);
    xcb_flush(conn_);
    return id;
}

void HackHost::HandleEvent(std::uint8_t type, xcb_generic_event_t* e) {
    switch (type) {
    case XCB_CLIENT_MESSAGE: {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (IsCloseRequest(*m) && ownTarget_) {
            gone_ = true;
            PushQuit();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        if (c->window == target_ && (c->width != width_ || c->height != height_)) {
            resized_ = true;
            PushQuit();
        }
        break;
    }
    default:
        break;
    }
}

bool HackHost::Refit() {
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, target_), nullptr);
    if (!g) {
        return false;
    }
    width_ = std::clamp<int>(g->width, 1, 16384);
    height_ = std::clamp<int>(g->height, 1, 16384);
    primary_ = {0, 0, width_, height_};
    std::free(g);
    return true;
}

} // namespace host::x11
