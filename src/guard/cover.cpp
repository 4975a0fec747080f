// Whatever another client does to a covering window, it is put back: made anew when destroyed
// or taken elsewhere, mapped when unmapped, moved back and stretched over its screen when
// changed. Where the server composites, the windows live in the composite overlay window,
// above every ordinary and override-redirect window and out of any compositing manager's
// reach. Without a connection every request is left out; what the saver said meanwhile is kept.
#include "guard/cover.h"

#include "guard/clock.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/shape.h>

namespace guard {
namespace {

constexpr std::uint32_t CoverEvents =
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
    XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
    XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
constexpr std::uint32_t RootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_FOCUS_CHANGE;
constexpr std::uint32_t OverlayEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
constexpr char MarkName[] = "_DINTELS_LOCK";

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

bool Composites(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_composite_id);
    if (!ext || !ext->present) {
        return false;
    }
    xcb_composite_query_version_reply_t* v =
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr);
    bool overlay = v && (v->major_version > 0 || v->minor_version >= 3);
    std::free(v);
    return overlay;
}

void Place(xcb_connection_t* c, xcb_window_t w, std::uint16_t width, std::uint16_t height) {
    std::uint32_t geometry[] = {0, 0, width, height};
    xcb_configure_window(c, w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
}

} // namespace

bool Cover::Connect(bool quiet) {
    // libxcb writes the server's reason for a refusal on standard error, every time.
    int saved = quiet ? dup(STDERR_FILENO) : -1;
    int null = saved >= 0 ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
    int screen = 0;
    c_ = xcb_connect(nullptr, &screen);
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
    overlay_ = Composites(c_);
    mark_ = Intern(c_, MarkName);
    panels_.clear();
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c_)); s.rem; xcb_screen_next(&s)) {
        Panel p;
        p.root = p.parent = s.data->root;
        p.black = s.data->black_pixel;
        panels_.push_back(p);
    }
    main_ = std::size_t(screen) < panels_.size() ? std::size_t(screen) : 0;
    xcb_pixmap_t empty = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, empty, Main().root, 1, 1);
    blank_ = xcb_generate_id(c_);
    xcb_create_cursor(c_, blank_, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c_, empty);
    grabs_.Connected(c_, Main().root);
    saver_ = 0;
    return true;
}

bool Cover::Drawable(int& depth) const {
    if (!c_) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c_);
    auto s = xcb_setup_roots_iterator(setup);
    for (std::size_t i = 0; i < main_; ++i) {
        xcb_screen_next(&s);
    }
    xcb_screen_t* screen = s.data;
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

// A lock's mark names its window on each root and what the lock asks; a mark left by a lock
// that was killed names a window that is gone.
bool Cover::AnotherLockCovers(std::uint32_t asks) const {
    if (!c_) {
        return false;
    }
    for (const Panel& p : panels_) {
        xcb_get_property_reply_t* mark = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, p.root, mark_, XCB_ATOM_WINDOW, 0, 2), nullptr);
        std::uint32_t value[2] = {0, 0};
        if (mark && mark->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(mark) == 8) {
            std::memcpy(value, xcb_get_property_value(mark), 8);
        }
        std::free(mark);
        xcb_window_t w = value[1] >= asks ? value[0] : 0;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        xcb_get_geometry_reply_t* r =
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, p.root), nullptr);
        bool covers = w && a && g && r && a->map_state == XCB_MAP_STATE_VIEWABLE && g->x == 0 &&
                      g->y == 0 && g->width == r->width && g->height == r->height;
        std::free(a);
        std::free(g);
        std::free(r);
        if (!covers) {
            return false;
        }
    }
    return true;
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

int Cover::PanelOf(xcb_window_t window) const {
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        if (window && panels_[i].window == window) {
            return int(i);
        }
    }
    return -1;
}

int Cover::PanelAt(xcb_window_t rootOrParent) const {
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        if (panels_[i].root == rootOrParent || panels_[i].parent == rootOrParent) {
            return int(i);
        }
    }
    return -1;
}

void Cover::FitToRoot(Panel& p) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, p.root), nullptr);
    if (g) {
        p.width = g->width;
        p.height = g->height;
        std::free(g);
    }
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

void Cover::MakePanel(Panel& p) {
    if (p.window && !p.gone) {
        xcb_destroy_window(c_, p.window); // the saver's window goes with it
    }
    FitToRoot(p);
    p.parent = p.root;
    if (overlay_) {
        xcb_composite_get_overlay_window_reply_t* o = xcb_composite_get_overlay_window_reply(
            c_, xcb_composite_get_overlay_window(c_, p.root), nullptr);
        if (o && o->overlay_win) {
            p.parent = o->overlay_win;
            std::uint32_t events = OverlayEvents;
            xcb_change_window_attributes(c_, p.parent, XCB_CW_EVENT_MASK, &events);
        }
        std::free(o);
    }
    p.window = xcb_generate_id(c_);
    std::uint32_t values[] = {p.black, 1, CoverEvents, blank_};
    xcb_create_window(
        c_, XCB_COPY_FROM_PARENT, p.window, p.parent, 0, 0, p.width, p.height, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    static const char name[] = "Dintels";
    static const char windowClass[] = "dintels\0Dintels";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, p.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof name - 1, name);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, p.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof windowClass, windowClass);
    std::uint32_t rootEvents = RootEvents;
    xcb_change_window_attributes(c_, p.root, XCB_CW_EVENT_MASK, &rootEvents);
    if (shapeEvents_) {
        xcb_shape_select_input(c_, p.window, 1);
    }
    Unshape(p.parent); // a compositing manager lets input through its overlay; ours does not
    xcb_map_window(c_, p.window);
    std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, p.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    std::uint32_t mark[2] = {p.window, asks_};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, p.root, mark_, XCB_ATOM_WINDOW, 32, 2, mark);
    p.gone = false;
}

void Cover::Make() {
    if (!c_) {
        return;
    }
    for (Panel& p : panels_) {
        MakePanel(p);
    }
    lastRaise_ = Now();
    raiseWanted_ = false;
    xcb_flush(c_);
    saver_ = 0;
    remade_ = true;
    grabs_.Lost();
    if (wanted_) {
        AdoptSaverWindow(wanted_); // named while we had no connection: ours if still inside
    }
}

void Cover::Remove() {
    if (Broken()) {
        return;
    }
    grabs_.Release();
    for (Panel& p : panels_) {
        if (!p.gone) {
            xcb_destroy_window(c_, p.window);
        }
        xcb_delete_property(c_, p.root, mark_);
        if (p.parent != p.root) {
            xcb_composite_release_overlay_window(c_, p.root);
        }
        p.gone = true;
    }
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void Cover::LoseInput() {
    grabs_.Lost();
    ShowSaverWindow();
}

void Cover::Grab() {
    if (!c_ || Main().gone) {
        return;
    }
    bool held = Held();
    grabs_.Take(Main().window);
    if (held != Held()) {
        ShowSaverWindow();
    }
}

void Cover::Raise() {
    if (!c_) {
        return;
    }
    std::uint32_t above = XCB_STACK_MODE_ABOVE;
    for (const Panel& p : panels_) {
        if (!p.gone) {
            xcb_configure_window(c_, p.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        }
    }
    lastRaise_ = Now();
    raiseWanted_ = false;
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

void Cover::CheckPanel(Panel& p) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, p.window), nullptr);
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(c_, xcb_get_geometry(c_, p.window), nullptr);
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, p.window), nullptr);
    bool there = !p.gone && a && g && t && t->parent == p.parent && a->override_redirect;
    bool mapped = there && a->map_state == XCB_MAP_STATE_VIEWABLE;
    bool whole = there && g->x == 0 && g->y == 0 && g->width == p.width && g->height == p.height;
    p.gone = p.gone || !a || !g || !t;
    std::free(a);
    std::free(g);
    std::free(t);
    bool main = &p == &Main();
    if (!there) {
        MakePanel(p);
        if (main) {
            saver_ = 0;
            remade_ = true;
            LoseInput();
        }
        return;
    }
    if (!mapped) {
        if (main) {
            LoseInput();
        }
        xcb_map_window(c_, p.window);
    }
    Unshape(p.window);
    Unshape(p.parent);
    if (!whole) {
        Place(c_, p.window, p.width, p.height);
    }
}

void Cover::Check() {
    if (!c_) {
        return;
    }
    for (Panel& p : panels_) {
        CheckPanel(p);
    }
    Unshape(saver_);
    xcb_flush(c_);
}

void Cover::AdoptSaverWindow(xcb_window_t window) {
    wanted_ = window;
    if (!c_ || Main().gone || !window) {
        return;
    }
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
    bool child = t && t->parent == Main().window;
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
    Place(c_, saver_, Main().width, Main().height);
    ShowSaverWindow();
}

void Cover::ShowSaverWindow() {
    if (!c_ || !saver_ || Main().gone) {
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
    // Another client's SendEvent is never believed, and protocol errors need no answer.
    if (!c_ || (e->response_type & 0x80) || e->response_type == 0) {
        return false;
    }
    bool retake = false;
    if (grabs_.Handle(e, input, retake)) {
        return true;
    }
    if (retake) {
        Grab(); // a device came or went: every master is held anew
        return false;
    }
    if (shapeEvents_ && e->response_type == shapeEvents_ + XCB_SHAPE_NOTIFY) {
        auto* n = reinterpret_cast<xcb_shape_notify_event_t*>(e);
        if (n->shaped && (PanelOf(n->affected_window) >= 0 || n->affected_window == saver_)) {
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
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        // A broken grab (a key of the layout's, a client that ended) shows as focus moving
        // with the ungrab mode: the grabs are taken back at once. Focus another client moved
        // away from us comes back, so that keys after a broken grab still reach nobody else.
        auto* f = reinterpret_cast<xcb_focus_in_event_t*>(e);
        if (f->mode == XCB_NOTIFY_MODE_UNGRAB) {
            Grab();
        } else if (e->response_type == XCB_FOCUS_OUT && f->event == Main().window) {
            grabs_.Focus(Main().window);
        }
        return false;
    }
    default:
        return HandleStructure(e) && false;
    }
}

// What another client did to the windows: each is put back as it was.
bool Cover::HandleStructure(xcb_generic_event_t* e) {
    switch (e->response_type) {
    case XCB_DESTROY_NOTIFY: {
        auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
        if (int i = PanelOf(d->window); i >= 0) {
            panels_[std::size_t(i)].gone = true;
            CheckPanel(panels_[std::size_t(i)]);
            Grab();
        } else if (d->window == saver_) {
            saver_ = 0;
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
        if (int i = PanelOf(u->window); i >= 0 && u->event == u->window) {
            Panel& p = panels_[std::size_t(i)];
            if (&p == &Main()) {
                LoseInput();
            }
            xcb_map_window(c_, p.window);
            Raise();
            Grab();
        } else if (u->window == saver_ && Held()) {
            xcb_map_window(c_, saver_);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        int at = PanelAt(m->event);
        if (PanelOf(m->event) >= 0 && m->window != m->event && m->window != saver_) {
            xcb_destroy_window(c_, m->window); // nothing but the saver may show inside a cover
        } else if (m->event == saver_ && m->window != saver_) {
            xcb_destroy_window(c_, m->window); // nor inside the saver's window
        } else if (m->window == saver_ && !Held()) {
            xcb_unmap_window(c_, saver_);
        } else if (at >= 0 && PanelOf(m->window) < 0 &&
                   m->event == panels_[std::size_t(at)].parent) {
            RaiseSoon(); // a window mapped beside ours, where it could be above
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
        if (int i = PanelOf(r->window); i >= 0 && r->parent != panels_[std::size_t(i)].parent) {
            // Taken into another window: a new one takes its place.
            panels_[std::size_t(i)].gone = true;
            CheckPanel(panels_[std::size_t(i)]);
            Grab();
        } else if (r->window == saver_ && r->parent != Main().window) {
            xcb_reparent_window(c_, saver_, Main().window, 0, 0);
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        int at = PanelAt(c->window);
        if (at >= 0 && c->window == panels_[std::size_t(at)].root) {
            Panel& p = panels_[std::size_t(at)];
            if (c->width != p.width || c->height != p.height) {
                p.width = c->width; // the root grew or shrank: so does the cover
                p.height = c->height;
                CheckPanel(p);
                if (&p == &Main()) {
                    remade_ = true;
                    AdoptSaverWindow(saver_);
                }
            }
        } else if (int i = PanelOf(c->window); i >= 0) {
            const Panel& p = panels_[std::size_t(i)];
            if (c->x != 0 || c->y != 0 || c->width != p.width || c->height != p.height) {
                CheckPanel(panels_[std::size_t(i)]);
            }
        } else if (c->window == saver_) {
            if (c->x != 0 || c->y != 0 || c->width != Width() || c->height != Height()) {
                AdoptSaverWindow(saver_);
            }
        } else if (int beside = PanelAt(c->event);
                   beside >= 0 && c->event == panels_[std::size_t(beside)].parent) {
            RaiseSoon(); // something was moved or restacked beside ours: stay above it
        }
        break;
    }
    case XCB_VISIBILITY_NOTIFY: {
        auto* v = reinterpret_cast<xcb_visibility_notify_event_t*>(e);
        if (PanelOf(v->window) >= 0 && v->state != XCB_VISIBILITY_UNOBSCURED) {
            RaiseSoon();
        }
        break;
    }
    default:
        break;
    }
    xcb_flush(c_);
    return false;
}

} // namespace guard
