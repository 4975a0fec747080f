// Events become host events one batch at a time; pixels reach the server only where they changed.
#include "host/x11/x11_host.h"

#include "host/icon/icon.h"
#include "host/text/font.h"
#include "host/x11/clipboard.h"
#include "host/x11/display_info.h"
#include "host/x11/keyboard.h"
#include "host/x11/presenter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/screensaver.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>

namespace host::x11 {

using win16::HostEvent;

namespace {

// The X cursor font's ordinary arrow and its mask.
constexpr std::uint16_t ArrowGlyph = 68;
constexpr std::uint32_t KeyboardReadGapMs = 250;
constexpr int EventsPerRead = 1024;
// How often the monitors' power is asked while nothing else says it may have changed.
constexpr std::uint32_t PowerAskMs = 1000;
// Frames late one after another leave no time to wait: the sockets are read this often anyway.
constexpr std::uint32_t LookGapMs = 100;

constexpr std::uint16_t LockMask = 0x02;
constexpr int VkCapsLock = 0x14;

} // namespace

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

X11Host::X11Host() = default;

X11Host::~X11Host() {
    if (!conn_) {
        return;
    }
    while (!windows_.empty()) {
        CloseWindow(windows_.begin()->first);
    }
    fonts_.Close();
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
    // The extensions are asked for at once; each answer is waited for only where it is needed.
    for (xcb_extension_t* ext :
         {&xcb_shm_id, &xcb_render_id, &xcb_randr_id, &xcb_screensaver_id, &xcb_dpms_id}) {
        xcb_prefetch_extension_data(conn_, ext);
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
    InternAtoms();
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
    width_ = screen_->width_in_pixels;
    height_ = screen_->height_in_pixels;
    primary_ = PrimaryMonitorOf(conn_, screen_->root, width_, height_);
    fonts_.SetDpi(DialogDpi(conn_, screen_->root));
    WatchSight();
    return true;
}

// Selecting the screen saver's notices is only listening: its timers stay the server's own.
void X11Host::WatchSight() {
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(conn_, &xcb_screensaver_id);
    if (saver && saver->present) {
        screenSaverEvent_ = std::uint8_t(saver->first_event + XCB_SCREENSAVER_NOTIFY);
        xcb_screensaver_select_input(conn_, screen_->root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        xcb_screensaver_query_info_reply_t* info = xcb_screensaver_query_info_reply(
            conn_, xcb_screensaver_query_info(conn_, screen_->root), nullptr);
        sight_.blanked = info && ScreenSaverBlanks(info->state);
        std::free(info);
    }
    const xcb_query_extension_reply_t* power = xcb_get_extension_data(conn_, &xcb_dpms_id);
    powerManaged_ = power && power->present;
}

// The extension tells nothing of its own accord: the answer comes with the next read.
void X11Host::AskPower() {
    const std::uint32_t now = Clock();
    if (!powerManaged_ || !screenId_ || powerAsked_ || now - powerAskedAt_ < PowerAskMs) {
        return;
    }
    powerCookie_ = xcb_dpms_info(conn_);
    powerAsked_ = true;
    powerAskedAt_ = now;
}

void X11Host::TakePower() {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!powerAsked_ || !xcb_poll_for_reply(conn_, powerCookie_.sequence, &reply, &error)) {
        return;
    }
    powerAsked_ = false;
    if (auto* info = static_cast<xcb_dpms_info_reply_t*>(reply)) {
        sight_.monitorsDark = MonitorsDark(info->state != 0, info->power_level);
    }
    std::free(reply);
    std::free(error);
}

bool X11Host::Seen() {
    const HostWindow* w = Find(screenId_);
    if (!w) {
        return true; // no saver's screen: nothing to pause
    }
    Sight s = sight_;
    s.shown = w->mapped;
    s.covered = w->covered;
    return x11::Seen(s);
}

// All the names are asked at once and the answers taken after: one wait for the server, not ten.
void X11Host::InternAtoms() {
    static const char* const names[] = {"WM_PROTOCOLS",
                                        "WM_DELETE_WINDOW",
                                        "_NET_WM_PING",
                                        "_NET_WM_NAME",
                                        "UTF8_STRING",
                                        "_NET_WM_WINDOW_TYPE",
                                        "_NET_WM_WINDOW_TYPE_DIALOG",
                                        "_NET_WM_WINDOW_TYPE_NORMAL",
                                        "_NET_WM_PID",
                                        "_NET_ACTIVE_WINDOW",
                                        "_NET_WM_ICON"};
    xcb_atom_t* atoms[] = {&atoms_.protocols,    &atoms_.deleteWindow, &atoms_.ping,
                           &atoms_.netName,      &atoms_.utf8,         &atoms_.windowType,
                           &atoms_.dialogType,   &atoms_.normalType,   &atoms_.pid,
                           &atoms_.activeWindow, &atoms_.icon};
    static_assert(std::size(names) == std::size(atoms));
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        cookies[i] = xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    }
    for (std::size_t i = 0; i < std::size(names); ++i) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookies[i], nullptr);
        *atoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
    }
}

bool X11Host::OpenKeyboard(std::string& error) {
    keyboardTried_ = true;
    keyboard_ = Keyboard::Open(conn_, error);
    return keyboard_ != nullptr;
}

// A layout that changed is read again when a key needs it, at most a few times a second: any
// client may change the server's key map as fast as it likes.
Keyboard* X11Host::KeyboardNow() {
    if (!keyboardTried_) {
        std::string error;
        if (!OpenKeyboard(error)) {
            std::fprintf(stderr, "dintels: %s; keys cannot be told apart\n", error.c_str());
        }
    }
    std::uint32_t now = Clock();
    if (keyboard_ && keyboardStale_ && now - keyboardReadAt_ >= KeyboardReadGapMs) {
        keyboard_->Reload();
        keyboardStale_ = false;
        keyboardReadAt_ = now;
    }
    return keyboard_.get();
}

void X11Host::SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                          std::uint32_t count, const void* data) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
}

xcb_window_t X11Host::MakeTopLevel(int x, int y, int w, int h, const std::string& title, bool fixed,
                                   std::uint32_t events, int minW, int minH) {
    xcb_window_t xid = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, xid, screen_->root, std::int16_t(x),
                      std::int16_t(y), std::uint16_t(w), std::uint16_t(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    SetTitleOf(xid, title);
    static const char windowClass[] = "dintels\0Dintels";
    SetProperty(xid, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
    xcb_atom_t protocols[] = {atoms_.deleteWindow, atoms_.ping};
    SetProperty(xid, atoms_.protocols, XCB_ATOM_ATOM, 32, 2, protocols);
    std::uint32_t pid = std::uint32_t(getpid());
    SetProperty(xid, atoms_.pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    SetProperty(xid, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                std::uint32_t(std::strlen(host)), host);
    // WM_NORMAL_HINTS: where the program put it; for dialogs a size that does not change, for
    // a window with a least size that size; and for both static gravity: the place asked for
    // is the client area's, the frame goes around it.
    const bool least = !fixed && minW > 0 && minH > 0;
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 4 | (fixed ? 16 | 32 : 0) | (least ? 16 : 0) | (fixed || least ? 512 : 0);
    hints[1] = std::uint32_t(x);
    hints[2] = std::uint32_t(y);
    hints[5] = std::uint32_t(least ? minW : w); // PMinSize
    hints[6] = std::uint32_t(least ? minH : h);
    hints[7] = std::uint32_t(w); // PMaxSize, for a fixed size alone
    hints[8] = std::uint32_t(h);
    hints[17] = fixed || least ? 10 : 0; // StaticGravity
    SetProperty(xid, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    std::uint32_t wmHints[9] = {1 | 2, 1, 1}; // InputHint, StateHint: takes input, normal
    SetProperty(xid, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    const std::vector<std::uint32_t>& icon = Icon();
    SetProperty(xid, atoms_.icon, XCB_ATOM_CARDINAL, 32, std::uint32_t(icon.size()), icon.data());
    return xid;
}

// The icon at the sizes title bars and task lists like: width, height, then the pixels. Drawn
// for the first window of the desktop's; the saver's screen has none.
const std::vector<std::uint32_t>& X11Host::Icon() {
    if (icon_.empty()) {
        for (int size : {16, 32, 48}) {
            std::vector<std::uint32_t> pixels = IconPixels(size);
            icon_.push_back(std::uint32_t(size));
            icon_.push_back(std::uint32_t(size));
            icon_.insert(icon_.end(), pixels.begin(), pixels.end());
        }
    }
    return icon_;
}

void X11Host::SetTitleOf(xcb_window_t xid, const std::string& utf8) {
    std::string latin1 = Latin1FromUtf8(utf8);
    SetProperty(xid, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::uint32_t(latin1.size()),
                latin1.data());
    SetProperty(xid, atoms_.netName, atoms_.utf8, 8, std::uint32_t(utf8.size()), utf8.data());
}

std::uint32_t X11Host::Clock() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
}

int X11Host::HostButton(xcb_button_t detail) {
    switch (detail) {
    case 1:
        return 0;
    case 3:
        return 1;
    case 2:
        return 2;
    default:
        return -1;
    }
}

bool X11Host::IsCloseRequest(const xcb_client_message_event_t& m) const {
    return m.type == atoms_.protocols && m.format == 32 && m.data.data32[0] == atoms_.deleteWindow;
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

int X11Host::AddWindow(const HostWindow& w) {
    int id = nextWindow_++;
    windows_[id] = w;
    if (w.screen) {
        screenId_ = id;
    }
    return id;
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
        if (copy_) {
            xcb_destroy_window(conn_, copy_);
            xcb_flush(conn_);
            copy_ = 0;
        }
        screenId_ = 0;
        presenter_->TakeBackPlanes();
    }
    windows_.erase(window);
}

void X11Host::Present(int window, std::span<const win16::HostRect> rects,
                      const win16::PixelSource& source) {
    HostWindow* w = Find(window);
    if (w && w->xid && window == screenId_) {
        presenter_->PutScreen(w->xid, ShownCopy(), width_, height_, rects, source);
    } else if (w && w->xid) {
        presenter_->Put(w->xid, rects, source);
    }
    presented_ = presented_ || (w && w->xid && !rects.empty());
}

std::uint8_t* X11Host::SharedGreys(int window, int width, int height) {
    if (window != screenId_ || width != width_ || height != height_) {
        return nullptr;
    }
    return presenter_->LendPlane(width, height);
}

void X11Host::Fill(int window, const win16::HostRect& rect, std::uint32_t rgb) {
    HostWindow* w = Find(window);
    if (w && w->xid) {
        presenter_->Fill(w->xid, rect, rgb);
        if (window == screenId_ && ShownCopy()) {
            presenter_->Fill(ShownCopy(), rect, rgb);
        }
        presented_ = true;
    }
}

// The copy is drawn only while something can show it: a compositing manager's redirection of
// the root's windows, for one. Without one the overlay hides it and its frames would be wasted.
void X11Host::CopySeen(bool seen) {
    if (seen && !copyShown_) {
        HostEvent h;
        h.kind = HostEvent::Kind::Expose;
        h.window = screenId_;
        h.w = width_;
        h.h = height_;
        Push(h);
    }
    copyShown_ = seen;
}

void X11Host::WindowGone(int) {
    gone_ = true;
    PushQuit();
}

void X11Host::Push(HostEvent e) {
    if (sight_.monitorsDark) {
        powerAskedAt_ = Clock() - PowerAskMs; // input lights the monitors: ask at once
    }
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

void X11Host::NoteState(std::uint16_t state) {
    lastState_ = state;
    capsLock_ = state & LockMask;
}

win16::HostKeyboard X11Host::KeyboardState() {
    win16::HostKeyboard k;
    k.capsLock = capsLock_;
    if (Keyboard* keyboard = KeyboardNow()) {
        // The server's word where it gives it: the key that switched the group or Caps Lock
        // may be the one that opened the prompt, and no event says what it did.
        std::uint16_t now = lastState_;
        if (keyboard->ServerState(now)) {
            k.capsLock = now & LockMask;
        }
        k.layout = keyboard->LayoutName(now);
    }
    return k;
}

void X11Host::Key(bool pressed, xcb_keycode_t code, std::uint16_t state, int window) {
    Keyboard* keyboard = KeyboardNow();
    TranslatedKey k;
    if (keyboard) {
        k = pressed ? keyboard->Press(code, state) : keyboard->Release(code, state);
    } else {
        k.vk = 0xFF; // any key still counts as a key press
    }
    // An event's state is the one before it: Caps Lock's own press is what turns it over.
    bool caps = capsLock_;
    NoteState(state);
    if (k.vk == VkCapsLock) {
        capsLock_ = pressed ? !(state & LockMask) : caps;
    }
    bool repeat = pressed && keysDown_[code];
    keysDown_[code] = pressed;
    HostEvent e, t;
    bool typed = xkb::KeyEvents(k, pressed, repeat, window, e, t);
    Push(e);
    if (typed) {
        Push(std::move(t));
    }
}

void X11Host::Dispatch(xcb_generic_event_t* e) {
    const std::uint8_t type = e->response_type & 0x7F;
    const bool synthetic = (e->response_type & 0x80) != 0;
    if (type == 0) {
        return; // a protocol error about a window that has just gone, or the like
    }
    if (keyboard_ && type == keyboard_->EventBase()) {
        keyboardStale_ = true;
        return;
    }
    // Input and structure events another client made up with SendEvent are not believed.
    if (synthetic && type != XCB_CLIENT_MESSAGE && type != XCB_SELECTION_NOTIFY) {
        return;
    }
    if (screenSaverEvent_ && type == screenSaverEvent_) {
        sight_.blanked =
            ScreenSaverBlanks(reinterpret_cast<xcb_screensaver_notify_event_t*>(e)->state);
        return;
    }
    switch (type) {
    case XCB_EXPOSE: {
        auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
        if (int id = x->window == copy_ && copy_ ? screenId_ : IdOf(x->window)) {
            HostEvent h;
            h.kind = HostEvent::Kind::Expose;
            h.window = id;
            h.x = x->x;
            h.y = x->y;
            h.w = x->width;
            h.h = x->height;
            Push(h);
        }
        return;
    }
    case XCB_CLIENT_MESSAGE: {
        // The window manager asks whether we still answer.
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == atoms_.protocols && m->format == 32 && m->data.data32[0] == atoms_.ping) {
            m->window = screen_->root;
            xcb_send_event(conn_, 0, screen_->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(m));
            return;
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        int id = IdOf(m->window);
        if (HostWindow* w = Find(id)) {
            w->mapped = true;
            if (w->focusWanted) {
                FocusWindow(id);
            }
        }
        return;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
        if (HostWindow* w = Find(IdOf(u->window))) {
            w->mapped = false;
        }
        return;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
        if (d->window == copy_ && d->event == d->window) {
            copy_ = 0;
            CopyGone();
        } else if (int id = IdOf(d->window); id && d->event == d->window) {
            windows_[id].xid = 0;
            WindowGone(id);
        }
        return;
    }
    case XCB_VISIBILITY_NOTIFY: {
        auto* v = reinterpret_cast<xcb_visibility_notify_event_t*>(e);
        if (v->window == copy_ && copy_) {
            CopySeen(!Covered(v->state));
        } else if (HostWindow* w = Find(IdOf(v->window))) {
            w->covered = Covered(v->state);
        }
        return;
    }
    default:
        break;
    }
    HandleEvent(type, e);
}

void X11Host::ReadSockets() {
    readable_ = false;
    lookedAt_ = Clock();
    // A client that floods us with events must not keep the rest of the program waiting: what
    // is left is read at the next look.
    for (int taken = 0; xcb_generic_event_t* e = xcb_poll_for_event(conn_); ++taken) {
        Dispatch(e);
        std::free(e);
        if (taken == EventsPerRead) {
            readable_ = true;
            break;
        }
    }
    ReadMore();
    TakePower();
    if (xcb_connection_has_error(conn_)) {
        gone_ = true; // the server is gone: nothing is left to draw for
        PushQuit();
    }
}

bool X11Host::PollEvent(HostEvent& event) {
    // What a reply brought along is in xcb's queue; the sockets are read only when the last
    // wait saw them readable, which spares the calls that would find nothing between frames,
    // or when no wait has looked at them for a while.
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(conn_)) {
        Dispatch(e);
        std::free(e);
    }
    if (pending_.empty() && (readable_ || Clock() - lookedAt_ >= LookGapMs)) {
        ReadSockets();
    }
    if (pending_.empty()) {
        return false;
    }
    event = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

// What woke the wait is read at once, so that whoever asks next whether the screen is seen
// hears what the server just said.
void X11Host::Wait(std::uint32_t timeoutMs) {
    AskPower();
    xcb_flush(conn_);
    BeforeWait(timeoutMs);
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
    if (powerManaged_ && screenId_) {
        timeoutMs = std::min(timeoutMs, PowerAskMs); // so that dark monitors are asked again
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {MoreDescriptor(), POLLIN, 0}};
    int timeout = timeoutMs == 0xFFFFFFFF ? -1 : int(std::min<std::uint32_t>(timeoutMs, 1000));
    if (poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout) != 0) {
        ReadSockets();
    } else {
        lookedAt_ = Clock();
    }
}

bool X11Host::TakeResize() {
    if (!resized_ || gone_) {
        return false;
    }
    resized_ = false;
    quitSent_ = false;
    pending_.clear();
    return Refit();
}

bool X11Host::Lost() const {
    return conn_ && xcb_connection_has_error(conn_);
}

void X11Host::MovePointer(int x, int y) {
    xcb_warp_pointer(conn_, XCB_NONE, screen_->root, 0, 0, 0, 0, std::int16_t(x), std::int16_t(y));
    xcb_flush(conn_);
}

void X11Host::Beep() {
    xcb_bell(conn_, 0);
    xcb_flush(conn_);
}

win16::HostTextSize X11Host::MeasureText(win16::HostFont font, const std::string& utf8) {
    return fonts_.Measure(font, utf8);
}

void X11Host::DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY,
                       int clipW, int clipH, int x, int y, const std::string& utf8,
                       std::uint32_t rgb) {
    fonts_.Draw(font, target, clipX, clipY, clipW, clipH, x, y, utf8, rgb);
}

} // namespace host::x11
