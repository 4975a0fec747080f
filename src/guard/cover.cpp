// Whatever another client does to the covering window, it is put back: made anew when destroyed
// or taken elsewhere, mapped when unmapped, moved back and stretched over the root when changed.
// Without a connection every request is left out; what the saver said meanwhile is kept.
#include "guard/cover.h"

#include "guard/clock.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>
#include <xcb/shape.h>

namespace guard {
namespace {

constexpr std::uint32_t CoverEvents =
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
    XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
    XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
constexpr std::uint32_t RootEvents =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
constexpr std::uint16_t PointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

} // namespace

bool Cover::Connect(bool quiet) {
    // libxcb writes the server's reason for a refusal on standard error, every time.
    int saved = quiet ? dup(STDERR_FILENO) : -1;
    int null = saved >= 0 ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
    c_ = xcb_connect(nullptr, nullptr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (xcb_connection_has_error(c_)) {
        xcb_disconnect(c_);
        c_ = nullptr;
        return false;
    }
    fcntl(xcb_get_file_descriptor(c_), F_SETFD, FD_CLOEXEC);
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c_, &xcb_shape_id);
    shapeEvents_ = shape && shape->present ? shape->first_event : 0;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    black_ = screen->black_pixel;
    xcb_pixmap_t empty = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, empty, root_, 1, 1);
    blank_ = xcb_generate_id(c_);
    xcb_create_cursor(c_, blank_, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c_, empty);
    window_ = saver_ = 0;
    keyboard_ = pointer_ = false;
    gone_ = true;
    return true;
}

bool Cover::Drawable(int& depth) const {
    if (!c_) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    depth = screen->root_depth;
    bool trueColour = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) {
                trueColour = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR;
            }
        }
    }
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            return trueColour && (f.data->bits_per_pixel == 16 || f.data->bits_per_pixel == 32);
        }
    }
    return false;
}

void Cover::Disconnect() {
    if (c_) {
        xcb_disconnect(c_);
        c_ = nullptr;
    }
}

bool Cover::Broken() const {
    return !c_ || xcb_connection_has_error(c_);
}

int Cover::Descriptor() const {
    return c_ ? xcb_get_file_descriptor(c_) : -1;
}

void Cover::FitToRoot() {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr);
    if (g) {
        width_ = g->width;
        height_ = g->height;
        std::free(g);
    }
}

bool Cover::Whole(int x, int y, int w, int h) const {
    return x == 0 && y == 0 && w == width_ && h == height_;
}

// Any client may give our windows a shape with holes, or none at all, and so show what lies
// beneath while we hold the input: the windows get their whole rectangles back.
void Cover::Unshape(xcb_window_t window) {
    if (!shapeEvents_ || !window) {
        return;
    }
    for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_CLIP, XCB_SHAPE_SK_INPUT}) {
        xcb_shape_mask(c_, XCB_SHAPE_SO_SET, kind, window, 0, 0, XCB_NONE);
    }
}

void Cover::Make() {
    if (!c_) {
        return;
    }
    if (window_ && !gone_) {
        xcb_destroy_window(c_, window_); // the saver's window goes with it
    }
    FitToRoot();
    window_ = xcb_generate_id(c_);
    std::uint32_t values[] = {black_, 1, CoverEvents, blank_};
    xcb_create_window(
        c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, width_, height_, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    static const char name[] = "Dintels";
    static const char windowClass[] = "dintels\0Dintels";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof name - 1, name);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof windowClass, windowClass);
    std::uint32_t rootEvents = RootEvents;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &rootEvents);
    if (shapeEvents_) {
        xcb_shape_select_input(c_, window_, 1);
    }
    xcb_map_window(c_, window_);
    Raise();
    xcb_flush(c_);
    saver_ = 0;
    gone_ = false;
    remade_ = true;
    keyboard_ = pointer_ = false;
    if (wanted_) {
        AdoptSaverWindow(wanted_); // named while we had no connection: ours if still inside
    }
}

void Cover::Remove() {
    if (Broken()) {
        return;
    }
    xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
    if (!gone_) {
        xcb_destroy_window(c_, window_);
    }
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    keyboard_ = pointer_ = false;
    gone_ = true;
}

void Cover::LoseInput() {
    keyboard_ = pointer_ = false;
    ShowSaverWindow();
}

void Cover::Grab() {
    if (!c_ || gone_) {
        return;
    }
    auto kb = xcb_grab_keyboard(c_, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                XCB_GRAB_MODE_ASYNC);
    // No cursor of the grab's own: the one of the window under the pointer shows.
    auto ptr = xcb_grab_pointer(c_, 0, window_, PointerEvents, XCB_GRAB_MODE_ASYNC,
                                XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb_grab_keyboard_reply_t* k = xcb_grab_keyboard_reply(c_, kb, nullptr);
    xcb_grab_pointer_reply_t* p = xcb_grab_pointer_reply(c_, ptr, nullptr);
    bool held = Held();
    keyboard_ = k && k->status == XCB_GRAB_STATUS_SUCCESS;
    pointer_ = p && p->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(k);
    std::free(p);
    if (held != Held()) {
        ShowSaverWindow();
    }
}

void Cover::Raise() {
    if (c_ && !gone_) {
        std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        lastRaise_ = Now();
        raiseWanted_ = false;
    }
}

void Cover::RaiseSoon() {
    raiseWanted_ = true;
    RaiseIfWanted(Now());
}

void Cover::RaiseIfWanted(std::uint32_t now) {
    if (c_ && raiseWanted_ && Due(now, lastRaise_, RaiseGapMs)) {
        Raise();
        xcb_flush(c_);
    }
}

void Cover::Check() {
    if (!c_) {
        return;
    }
    if (gone_) {
        Make();
        return;
    }
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr);
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, window_), nullptr);
    bool there = a && g && t && t->parent == root_ && a->override_redirect;
    bool mapped = there && a->map_state == XCB_MAP_STATE_VIEWABLE;
    bool whole = there && Whole(g->x, g->y, g->width, g->height);
    std::free(a);
    std::free(g);
    std::free(t);
    if (!there) {
        gone_ = !a || !g || !t;
        Make();
        return;
    }
    if (!mapped) {
        LoseInput();
        xcb_map_window(c_, window_);
    }
    Unshape(window_);
    Unshape(saver_);
    if (!whole) {
        std::uint32_t geometry[] = {0, 0, width_, height_};
        xcb_configure_window(c_, window_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
    }
    xcb_flush(c_);
}

void Cover::AdoptSaverWindow(xcb_window_t window) {
    wanted_ = window;
    if (!c_ || gone_ || !window) {
        return;
    }
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
    bool child = t && t->parent == window_;
    std::free(t);
    if (!child) {
        return;
    }
    wanted_ = 0;
    saver_ = window;
    // Our own look at what happens inside it: its owner's event mask stays its owner's.
    std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, saver_, XCB_CW_EVENT_MASK, &events);
    if (shapeEvents_) {
        xcb_shape_select_input(c_, saver_, 1);
    }
    std::uint32_t geometry[] = {0, 0, width_, height_};
    xcb_configure_window(c_, saver_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    ShowSaverWindow();
}

void Cover::ShowSaverWindow() {
    if (!c_ || !saver_ || gone_) {
        return;
    }
    if (Held()) {
        xcb_map_window(c_, saver_);
    } else {
        xcb_unmap_window(c_, saver_);
    }
    xcb_flush(c_);
}

bool Cover::TakeRemade() {
    bool r = remade_;
    remade_ = false;
    return r;
}

bool Cover::Handle(xcb_generic_event_t* e, wire::Record& input) {
    if (!c_) {
        return false;
    }
    // Another client's SendEvent is never believed, and protocol errors need no answer.
    if ((e->response_type & 0x80) || e->response_type == 0) {
        return false;
    }
    if (shapeEvents_ && e->response_type == shapeEvents_ + XCB_SHAPE_NOTIFY) {
        auto* n = reinterpret_cast<xcb_shape_notify_event_t*>(e);
        if (n->shaped && (n->affected_window == window_ || n->affected_window == saver_)) {
            Unshape(n->affected_window);
            xcb_flush(c_);
        }
        return false;
    }
    switch (e->response_type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        input = wire::Record{};
        input.kind = wire::RecordKind::Key;
        input.pressed = e->response_type == XCB_KEY_PRESS;
        input.code = k->detail;
        input.state = k->state;
        return Held();
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        input = wire::Record{};
        input.kind = wire::RecordKind::Button;
        input.pressed = e->response_type == XCB_BUTTON_PRESS;
        input.code = b->detail;
        input.x = b->root_x;
        input.y = b->root_y;
        input.state = b->state;
        return Held();
    }
    case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        input = wire::Record{};
        input.kind = wire::RecordKind::Motion;
        input.x = m->root_x;
        input.y = m->root_y;
        input.state = m->state;
        return Held();
    }
    case XCB_FOCUS_OUT: {
        // The grab ends when its window can no longer be seen; take it again at once.
        auto* f = reinterpret_cast<xcb_focus_out_event_t*>(e);
        if (f->event == window_ && f->mode == XCB_NOTIFY_MODE_UNGRAB) {
            LoseInput();
            Grab();
        }
        return false;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
        if (d->window == window_) {
            gone_ = true;
            LoseInput();
            Make();
            Grab();
        } else if (d->window == saver_) {
            saver_ = 0;
        }
        return false;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
        if (u->window == window_ && !gone_) {
            LoseInput();
            xcb_map_window(c_, window_);
            Raise();
            Grab();
        } else if (u->window == saver_ && Held()) {
            xcb_map_window(c_, saver_);
        }
        xcb_flush(c_);
        return false;
    }
    case XCB_MAP_NOTIFY: {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (m->event == window_ && m->window != window_ && m->window != saver_) {
            xcb_destroy_window(c_, m->window); // nothing but the saver may show inside the cover
        } else if (m->event == saver_ && m->window != saver_) {
            xcb_destroy_window(c_, m->window); // nor inside the saver's window
        } else if (m->window == saver_ && !Held()) {
            xcb_unmap_window(c_, saver_);
        } else if (m->event == root_ && m->window != window_) {
            RaiseSoon();
        }
        xcb_flush(c_);
        return false;
    }
    case XCB_REPARENT_NOTIFY: {
        auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
        if (r->window == window_ && r->parent != root_) {
            LoseInput();
            Make(); // taken into another window: a new one takes its place on the root
            Grab();
        } else if (r->window == saver_ && r->parent != window_) {
            xcb_reparent_window(c_, saver_, window_, 0, 0);
        }
        xcb_flush(c_);
        return false;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        if (c->window == root_ && (c->width != width_ || c->height != height_)) {
            width_ = c->width; // the root grew or shrank: so does the cover
            height_ = c->height;
            remade_ = true;
            Check();
            if (saver_) {
                AdoptSaverWindow(saver_);
            }
        } else if (c->window == window_ && !Whole(c->x, c->y, c->width, c->height)) {
            Check();
        } else if (c->window == saver_ && !Whole(c->x, c->y, c->width, c->height)) {
            AdoptSaverWindow(saver_);
        } else if (c->event == root_ && c->window != window_) {
            RaiseSoon(); // something was moved or restacked: stay above it
        }
        return false;
    }
    case XCB_VISIBILITY_NOTIFY: {
        auto* v = reinterpret_cast<xcb_visibility_notify_event_t*>(e);
        if (v->window == window_ && v->state != XCB_VISIBILITY_UNOBSCURED) {
            RaiseSoon();
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace guard
