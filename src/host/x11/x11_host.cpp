// Events become host events one batch at a time; pixels reach the server only where they changed.
#include "host/x11/x11_host.h"

#include "host/icon/icon.h"
#include "host/text/font.h"
#include "host/x11/clipboard.h"
#include "host/x11/display_info.h"
#include "host/x11/keyboard.h"
#include "host/x11/pixel_format.h"
#include "host/x11/presenter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace host::x11 {

using win16::HostEvent;

namespace {

constexpr std::uint32_t InputEvents = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_FOCUS_CHANGE;
constexpr std::uint32_t DrawEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// The X cursor font's ordinary arrow and its mask.
constexpr std::uint16_t ArrowGlyph = 68;

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

void SetProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t p, xcb_atom_t type,
                 std::uint8_t format, std::uint32_t count, const void* data) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, p, type, format, count, data);
}

} // namespace

std::unique_ptr<X11Host> X11Host::OpenDesktop(std::string& error) {
    std::unique_ptr<X11Host> h(new X11Host(Mode::Desktop));
    if (!h->Connect(error) || !h->OpenKeyboard(error)) {
        return nullptr;
    }
    return h;
}

std::unique_ptr<X11Host> X11Host::OpenHack(const HackTarget& target, std::string& error) {
    std::unique_ptr<X11Host> h(new X11Host(Mode::Hack));
    if (!h->Connect(error) || !h->TakeHackWindow(target, error)) {
        return nullptr;
    }
    return h;
}

std::unique_ptr<X11Host> X11Host::OpenGuarded(int socket, guard::Record& settings,
                                              std::string& error) {
    std::unique_ptr<X11Host> h(new X11Host(Mode::Guarded));
    h->link_.emplace(socket);
    guard::Record parent;
    if (!h->link_->Wait(settings, guard::RecordKind::Settings, 10000) ||
        !h->link_->Wait(parent, guard::RecordKind::Parent, 10000)) {
        error = "the lock's guard sent no window to draw in";
        return nullptr;
    }
    // The keyboard's layout is read after the first frame: the screen matters more just then.
    if (!h->Connect(error)) {
        if (!h->conn_) {
            h->link_->Lost(); // the server took no connection now: no crash of ours
        }
        return nullptr;
    }
    h->parent_ = parent.window;
    h->width_ = std::max<int>(parent.width, 1);
    h->height_ = std::max<int>(parent.height, 1);
    h->primary_ = PrimaryMonitorOf(h->conn_, h->screen_->root, h->width_, h->height_);
    return h;
}

X11Host::X11Host(Mode mode) : mode_(mode) {}

X11Host::~X11Host() {
    if (!conn_) {
        return;
    }
    while (!windows_.empty()) {
        CloseWindow(windows_.begin()->first);
    }
    fonts_[0].reset();
    fonts_[1].reset();
    clipboard_.reset();
    keyboard_.reset();
    presenter_.reset();
    xcb_disconnect(conn_);
}

bool X11Host::Connect(std::string& error) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = "needs an X display (DISPLAY is not set)";
        return false;
    }
    int number = 0;
    conn_ = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(conn_)) {
        error = std::string("cannot open the X display '") + display + "'";
        xcb_disconnect(conn_);
        conn_ = nullptr;
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < number && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    screen_ = roots.data;
    std::optional<PixelFormat> format =
        PixelFormat::Of(setup, screen_, screen_->root_visual, screen_->root_depth);
    if (!format) {
        error = "cannot draw on this X display: its colours (depth " +
                std::to_string(screen_->root_depth) + ") are not true colour";
        return false;
    }
    format_ = *format;
    atoms_ = {Intern("WM_PROTOCOLS"),
              Intern("WM_DELETE_WINDOW"),
              Intern("_NET_WM_PING"),
              Intern("_NET_WM_NAME"),
              Intern("UTF8_STRING"),
              Intern("_NET_WM_WINDOW_TYPE"),
              Intern("_NET_WM_WINDOW_TYPE_DIALOG"),
              Intern("_NET_WM_PID"),
              Intern("_NET_ACTIVE_WINDOW"),
              Intern("_NET_WM_ICON")};
    presenter_ = std::make_unique<Presenter>(conn_, screen_->root, format_);
    // A blank pointer is a cursor made of an empty 1 x 1 mask.
    xcb_pixmap_t empty = xcb_generate_id(conn_);
    xcb_create_pixmap(conn_, 1, empty, screen_->root, 1, 1);
    blank_ = xcb_generate_id(conn_);
    xcb_create_cursor(conn_, blank_, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(conn_, empty);
    xcb_font_t cursorFont = xcb_generate_id(conn_);
    xcb_open_font(conn_, cursorFont, 6, "cursor");
    arrow_ = xcb_generate_id(conn_);
    xcb_create_glyph_cursor(conn_, arrow_, cursorFont, cursorFont, ArrowGlyph, ArrowGlyph + 1, 0, 0,
                            0, 0xFFFF, 0xFFFF, 0xFFFF);
    xcb_close_font(conn_, cursorFont);
    // The icon at the sizes title bars and task lists like: width, height, then the pixels.
    for (int size : {16, 32, 48}) {
        std::vector<std::uint32_t> pixels = IconPixels(size);
        icon_.push_back(std::uint32_t(size));
        icon_.push_back(std::uint32_t(size));
        icon_.insert(icon_.end(), pixels.begin(), pixels.end());
    }
    width_ = screen_->width_in_pixels;
    height_ = screen_->height_in_pixels;
    primary_ = PrimaryMonitorOf(conn_, screen_->root, width_, height_);
    dpi_ = DialogDpi(conn_, screen_->root);
    return true;
}

bool X11Host::OpenKeyboard(std::string& error) {
    keyboardTried_ = true;
    keyboard_ = Keyboard::Open(conn_, error);
    return keyboard_ != nullptr;
}

Keyboard* X11Host::KeyboardNow() {
    if (!keyboardTried_) {
        std::string error;
        if (!OpenKeyboard(error)) {
            std::fprintf(stderr, "dintels: %s; keys cannot be told apart\n", error.c_str());
        }
    }
    return keyboard_.get();
}

xcb_atom_t X11Host::Intern(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// A hack draws into a window another program made (a preview, a screen-saver daemon's
// window, the root) or into one of its own; in either case only drawing is its business.
bool X11Host::TakeHackWindow(const HackTarget& target, std::string& error) {
    if (target.kind == HackTarget::Kind::Own) {
        target_ = MakeTopLevel(0, 0, target.width, target.height, "Dintels", false);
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

xcb_window_t X11Host::MakeTopLevel(int x, int y, int w, int h, const std::string& title,
                                   bool fixed) {
    xcb_window_t xid = xcb_generate_id(conn_);
    std::uint32_t mask = DrawEvents | (mode_ == Mode::Desktop ? InputEvents : 0);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, xid, screen_->root, std::int16_t(x),
                      std::int16_t(y), std::uint16_t(w), std::uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_EVENT_MASK,
                      &mask);
    SetTitleOf(xid, title);
    static const char windowClass[] = "dintels\0Dintels";
    SetProperty(conn_, xid, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
    xcb_atom_t protocols[] = {atoms_.deleteWindow, atoms_.ping};
    SetProperty(conn_, xid, atoms_.protocols, XCB_ATOM_ATOM, 32, 2, protocols);
    std::uint32_t pid = std::uint32_t(getpid());
    SetProperty(conn_, xid, atoms_.pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    SetProperty(conn_, xid, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                std::uint32_t(std::strlen(host)), host);
    // WM_NORMAL_HINTS: where the program put it and, for dialogs, a size that does not change
    // and static gravity: the place asked for is the client area's, the frame goes around it.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 4 | (fixed ? 16 | 32 | 512 : 0); // US/PPosition, PMin/MaxSize, PWinGravity
    hints[1] = std::uint32_t(x);
    hints[2] = std::uint32_t(y);
    hints[5] = hints[7] = std::uint32_t(w);
    hints[6] = hints[8] = std::uint32_t(h);
    hints[17] = fixed ? 10 : 0; // StaticGravity
    SetProperty(conn_, xid, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    std::uint32_t wmHints[9] = {1 | 2, 1, 1}; // InputHint, StateHint: takes input, normal
    SetProperty(conn_, xid, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    SetProperty(conn_, xid, atoms_.icon, XCB_ATOM_CARDINAL, 32, std::uint32_t(icon_.size()),
                icon_.data());
    return xid;
}

void X11Host::SetTitleOf(xcb_window_t xid, const std::string& utf8) {
    std::string latin1 = Latin1FromUtf8(utf8);
    SetProperty(conn_, xid, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::uint32_t(latin1.size()),
                latin1.data());
    SetProperty(conn_, xid, atoms_.netName, atoms_.utf8, 8, std::uint32_t(utf8.size()),
                utf8.data());
}

// The saver's window lies inside the guard's covering window; the guard maps it, and only
// while it holds the keyboard, so nothing of ours shows while another program could read keys.
bool X11Host::MakeScreenWindow() {
    xcb_window_t xid = xcb_generate_id(conn_);
    std::uint32_t values[] = {screen_->black_pixel, DrawEvents,
                              cursor_ == win16::HostCursor::Arrow ? arrow_ : blank_};
    xcb_generic_error_t* error = xcb_request_check(
        conn_, xcb_create_window_checked(
                   conn_, XCB_COPY_FROM_PARENT, xid, parent_, 0, 0, std::uint16_t(width_),
                   std::uint16_t(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                   XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values));
    if (error) {
        std::free(error);
        return false; // the covering window is gone; the guard will name its next one
    }
    if (HostWindow* w = Find(screenId_)) {
        w->xid = xid;
    }
    link_->SendWindow(xid);
    return true;
}

std::uint32_t X11Host::Clock() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
}

X11Host::HostWindow* X11Host::Find(int window) {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

int X11Host::IdOf(xcb_window_t xid) const {
    for (const auto& [id, w] : windows_) {
        if (w.xid == xid) {
            return id;
        }
    }
    return 0;
}

int X11Host::OpenWindow(const win16::HostWindowSpec& request) {
    HostWindow w;
    w.screen = request.screen;
    switch (mode_) {
    case Mode::Hack:
        // The one window there is, whatever is asked for.
        w.xid = target_;
        w.screen = true;
        w.ours = false;
        break;
    case Mode::Guarded:
        if (!request.screen || screenId_) {
            return 0;
        }
        break;
    case Mode::Desktop: {
        if (request.screen) {
            return 0; // a saver's screen is the guard's alone
        }
        win16::HostRect at = PlaceDesktopWindow(request);
        w.askedX = request.x;
        w.askedY = request.y;
        w.xid = MakeTopLevel(at.x, at.y, at.w, at.h, request.title, true);
        SetProperty(conn_, w.xid, atoms_.windowType, XCB_ATOM_ATOM, 32, 1, &atoms_.dialogType);
        if (HostWindow* owner = Find(request.owner)) {
            SetProperty(conn_, w.xid, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &owner->xid);
        }
        xcb_map_window(conn_, w.xid);
        w.focusWanted = true;
        break;
    }
    }
    int id = nextWindow_++;
    windows_[id] = w;
    if (w.screen) {
        screenId_ = id;
    }
    if (mode_ == Mode::Guarded && !MakeScreenWindow()) {
        windows_[id].xid = 0;
    }
    xcb_flush(conn_);
    return id;
}

// Where the program asked, on the screen: an owned window as far from its owner as asked,
// wherever the owner has been moved to since.
win16::HostRect X11Host::PlaceDesktopWindow(const win16::HostWindowSpec& request) const {
    win16::HostRect at{request.x, request.y, std::max(request.w, 1), std::max(request.h, 1)};
    auto owner = windows_.find(request.owner);
    if (owner != windows_.end() && owner->second.xid) {
        const HostWindow& o = owner->second;
        xcb_translate_coordinates_reply_t* moved = xcb_translate_coordinates_reply(
            conn_, xcb_translate_coordinates(conn_, o.xid, screen_->root, 0, 0), nullptr);
        if (moved) {
            at.x += moved->dst_x - o.askedX;
            at.y += moved->dst_y - o.askedY;
            std::free(moved);
        }
    }
    at.x = std::max(0, std::min(at.x, width_ - at.w));
    at.y = std::max(0, std::min(at.y, height_ - at.h));
    return at;
}

void X11Host::CloseWindow(int window) {
    HostWindow* w = Find(window);
    if (!w) {
        return;
    }
    if (w->ours && w->xid) {
        xcb_destroy_window(conn_, w->xid);
        xcb_flush(conn_);
    }
    if (window == screenId_) {
        screenId_ = 0;
    }
    windows_.erase(window);
}

void X11Host::SetTitle(int window, const std::string& utf8) {
    if (HostWindow* w = Find(window); w && mode_ == Mode::Desktop) {
        SetTitleOf(w->xid, utf8);
    }
}

void X11Host::FocusWindow(int window) {
    HostWindow* w = Find(window);
    if (!w || mode_ != Mode::Desktop) {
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
    xcb_send_event(conn_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(conn_);
}

void X11Host::Present(int window, std::span<const win16::HostRect> rects,
                      const win16::PixelSource& source) {
    HostWindow* w = Find(window);
    if (w && w->xid) {
        presenter_->Put(w->xid, rects, source);
        presented_ = presented_ || !rects.empty();
    }
}

void X11Host::Push(HostEvent e) {
    pending_.push_back(std::move(e));
}

void X11Host::PushQuit() {
    if (!quitSent_) {
        quitSent_ = true;
        HostEvent e;
        e.kind = HostEvent::Kind::Quit;
        e.window = screenId_;
        Push(e);
    }
}

void X11Host::Key(bool pressed, xcb_keycode_t code, std::uint16_t state, int window) {
    Keyboard* keyboard = KeyboardNow();
    TranslatedKey k;
    if (keyboard) {
        k = pressed ? keyboard->Press(code, state) : keyboard->Release(code, state);
    } else {
        k.vk = 0xFF; // any key still counts as a key press
    }
    HostEvent e;
    e.kind = pressed ? HostEvent::Kind::KeyDown : HostEvent::Kind::KeyUp;
    e.window = window;
    e.vk = k.vk;
    e.alt = k.alt;
    e.shift = k.shift;
    e.ctrl = k.ctrl;
    e.repeat = pressed && keysDown_[code];
    keysDown_[code] = pressed;
    Push(e);
    if (pressed && !k.text.empty()) {
        HostEvent t;
        t.kind = HostEvent::Kind::Text;
        t.window = window;
        t.text = k.text;
        Push(t);
    }
}

void X11Host::Dispatch(xcb_generic_event_t* e) {
    const std::uint8_t type = e->response_type & 0x7F;
    const bool synthetic = (e->response_type & 0x80) != 0;
    if (type == 0) {
        return; // a protocol error about a window that has just gone, or the like
    }
    if (clipboard_ && clipboard_->Handle(e)) {
        return;
    }
    if (keyboard_ && type == keyboard_->EventBase()) {
        keyboard_->Reload();
        return;
    }
    // Input and structure events another client made up with SendEvent are not believed.
    if (synthetic && type != XCB_CLIENT_MESSAGE) {
        return;
    }
    const bool input = mode_ == Mode::Desktop;
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        if (input) {
            auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
            Key(type == XCB_KEY_PRESS, k->detail, k->state, IdOf(k->event));
        }
        break;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        if (input && b->detail >= 1 && b->detail <= 3) {
            HostEvent h;
            h.kind =
                type == XCB_BUTTON_PRESS ? HostEvent::Kind::ButtonDown : HostEvent::Kind::ButtonUp;
            h.window = IdOf(b->event);
            h.button = b->detail == 1 ? 0 : b->detail == 3 ? 1 : 2;
            h.x = b->event_x;
            h.y = b->event_y;
            Push(h);
        }
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        if (input) {
            HostEvent h;
            h.kind = HostEvent::Kind::PointerMove;
            h.window = IdOf(m->event);
            h.x = m->event_x;
            h.y = m->event_y;
            Push(h);
        }
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* f = reinterpret_cast<xcb_focus_in_event_t*>(e);
        bool real = f->mode != XCB_NOTIFY_MODE_GRAB && f->mode != XCB_NOTIFY_MODE_UNGRAB &&
                    f->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
                    f->detail != XCB_NOTIFY_DETAIL_POINTER;
        if (input && real) {
            HostEvent h;
            h.kind =
                type == XCB_FOCUS_IN ? HostEvent::Kind::FocusGained : HostEvent::Kind::FocusLost;
            h.window = IdOf(f->event);
            Push(h);
        }
        break;
    }
    case XCB_EXPOSE: {
        auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
        if (int id = IdOf(x->window)) {
            HostEvent h;
            h.kind = HostEvent::Kind::Expose;
            h.window = id;
            h.x = x->x;
            h.y = x->y;
            h.w = x->width;
            h.h = x->height;
            Push(h);
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type != atoms_.protocols || m->format != 32) {
            break;
        }
        if (m->data.data32[0] == atoms_.ping) {
            m->window = screen_->root;
            xcb_send_event(conn_, 0, screen_->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(m));
        } else if (m->data.data32[0] == atoms_.deleteWindow) {
            if (ownTarget_) {
                gone_ = true;
                PushQuit();
            } else if (int id = IdOf(m->window); id && input) {
                HostEvent h;
                h.kind = HostEvent::Kind::CloseRequest;
                h.window = id;
                Push(h);
            }
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (HostWindow* w = Find(IdOf(m->window))) {
            w->mapped = true;
            if (w->focusWanted) {
                FocusWindow(IdOf(m->window));
            }
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
        if (HostWindow* w = Find(IdOf(u->window))) {
            w->mapped = false;
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        bool hack = mode_ == Mode::Hack && c->window == target_;
        if (hack && (c->width != width_ || c->height != height_)) {
            resized_ = true;
            PushQuit();
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
        int id = IdOf(d->window);
        if (!id || d->event != d->window) {
            break;
        }
        if (mode_ == Mode::Guarded) {
            // Destroyed with the covering window, or on its own by another client: make it
            // again where it can be made; the guard names a new covering window otherwise.
            windows_[id].xid = 0;
            MakeScreenWindow();
        } else {
            windows_[id].xid = 0;
            gone_ = true;
            PushQuit();
        }
        break;
    }
    default:
        break;
    }
}

void X11Host::DispatchRecord(const guard::Record& r) {
    HostEvent h;
    h.window = screenId_;
    switch (r.kind) {
    case guard::RecordKind::Key:
        Key(r.pressed != 0, xcb_keycode_t(r.code), r.state, screenId_);
        return;
    case guard::RecordKind::Motion:
        h.kind = HostEvent::Kind::PointerMove;
        break;
    case guard::RecordKind::Button:
        if (r.code < 1 || r.code > 3) {
            return;
        }
        h.kind = r.pressed ? HostEvent::Kind::ButtonDown : HostEvent::Kind::ButtonUp;
        h.button = r.code == 1 ? 0 : r.code == 3 ? 1 : 2;
        break;
    case guard::RecordKind::Parent:
        if (r.width != width_ || r.height != height_) {
            width_ = std::max<int>(r.width, 1);
            height_ = std::max<int>(r.height, 1);
            resized_ = true;
            PushQuit();
            return;
        }
        // A new covering window, which may even have the old one's number: start over in it.
        parent_ = r.window;
        if (HostWindow* w = Find(screenId_)) {
            if (w->xid) {
                xcb_destroy_window(conn_, w->xid);
                w->xid = 0;
            }
            MakeScreenWindow(); // shown again in full once the guard maps it
        }
        return;
    default:
        return;
    }
    h.x = r.x;
    h.y = r.y;
    Push(h);
}

bool X11Host::PollEvent(HostEvent& event) {
    // What a reply brought along is in xcb's queue; the sockets are read only when the last
    // wait saw them readable, which spares the calls that would find nothing between frames.
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(conn_)) {
        Dispatch(e);
        std::free(e);
    }
    if (pending_.empty() && readable_) {
        readable_ = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
            Dispatch(e);
            std::free(e);
        }
        guard::Record r;
        guard::Received got = guard::Received::Nothing;
        while (link_ && (got = link_->Receive(r)) == guard::Received::Record) {
            DispatchRecord(r);
        }
        if (got == guard::Received::Closed || xcb_connection_has_error(conn_)) {
            gone_ = true; // the guard or the server is gone: nothing is left to draw for
            if (link_ && got != guard::Received::Closed && !quitSent_) {
                link_->Lost();
            }
            PushQuit();
        }
    }
    if (pending_.empty()) {
        return false;
    }
    event = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

void X11Host::Wait(std::uint32_t timeoutMs) {
    xcb_flush(conn_);
    if (link_) {
        link_->Beat(Clock());
        if (presented_) {
            KeyboardNow();
        }
        timeoutMs = std::min<std::uint32_t>(timeoutMs, 250);
    }
    if (xcb_connection_has_error(conn_)) {
        readable_ = true; // so that the next look finds the connection gone
        return;
    }
    if (!pending_.empty()) {
        return;
    }
    // A reply read earlier may have brought events along that the socket no longer shows.
    if (xcb_generic_event_t* e = xcb_poll_for_queued_event(conn_)) {
        Dispatch(e);
        std::free(e);
        return;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0},
                     {link_ ? link_->Socket() : -1, POLLIN, 0}};
    int timeout = timeoutMs == 0xFFFFFFFF ? -1 : int(std::min<std::uint32_t>(timeoutMs, 1000));
    readable_ = poll(fds, link_ ? 2 : 1, timeout) != 0;
}

bool X11Host::TakeResize() {
    if (!resized_ || gone_) {
        return false;
    }
    resized_ = false;
    quitSent_ = false;
    pending_.clear();
    if (mode_ == Mode::Hack) {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, target_), nullptr);
        if (!g) {
            return false;
        }
        width_ = std::clamp<int>(g->width, 1, 16384);
        height_ = std::clamp<int>(g->height, 1, 16384);
        primary_ = {0, 0, width_, height_};
        std::free(g);
    } else {
        primary_ = PrimaryMonitorOf(conn_, screen_->root, width_, height_);
    }
    return true;
}

bool X11Host::Lost() const {
    return conn_ && xcb_connection_has_error(conn_);
}

void X11Host::MovePointer(int x, int y) {
    xcb_warp_pointer(conn_, XCB_NONE, screen_->root, 0, 0, 0, 0, std::int16_t(x), std::int16_t(y));
    xcb_flush(conn_);
}

void X11Host::SetCursor(win16::HostCursor cursor) {
    cursor_ = cursor;
    HostWindow* w = Find(screenId_);
    if (mode_ == Mode::Guarded && w && w->xid) {
        std::uint32_t shape = cursor == win16::HostCursor::Arrow ? arrow_ : blank_;
        xcb_change_window_attributes(conn_, w->xid, XCB_CW_CURSOR, &shape);
        xcb_flush(conn_);
    }
}

void X11Host::ReleaseScreen() {
    if (link_) {
        link_->Unlock();
    }
}

// Nothing of another program's reaches the lock's password field, so the screen has no clipboard.
std::string X11Host::ClipboardText() {
    if (mode_ != Mode::Desktop) {
        return {};
    }
    if (!clipboard_) {
        clipboard_ = std::make_unique<Clipboard>(conn_);
    }
    return clipboard_->Get([this](xcb_generic_event_t* e) {
        Dispatch(e);
        std::free(e);
    });
}

void X11Host::SetClipboardText(const std::string& utf8) {
    if (mode_ != Mode::Desktop) {
        return;
    }
    if (!clipboard_) {
        clipboard_ = std::make_unique<Clipboard>(conn_);
    }
    clipboard_->Set(utf8);
}

void X11Host::Beep() {
    xcb_bell(conn_, 0);
    xcb_flush(conn_);
}

Font* X11Host::FontOf(win16::HostFont font) {
    int i = font == win16::HostFont::Dialog ? 1 : 0;
    if (!fontsTried_[i]) {
        fontsTried_[i] = true;
        fonts_[i] = Font::Open(font, dpi_);
    }
    return fonts_[i].get();
}

win16::HostTextSize X11Host::MeasureText(win16::HostFont font, const std::string& utf8) {
    Font* f = FontOf(font);
    return f ? f->Measure(utf8) : win16::HostTextSize{int(utf8.size()) * 8, 16};
}

void X11Host::DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY,
                       int clipW, int clipH, int x, int y, const std::string& utf8,
                       std::uint32_t rgb) {
    if (Font* f = FontOf(font)) {
        f->Draw(target, clipX, clipY, clipW, clipH, x, y, utf8, rgb);
    }
}

} // namespace host::x11
