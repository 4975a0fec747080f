// Whatever another client does to a covering window, it is put back: made anew when destroyed
// or taken elsewhere, mapped when unmapped, moved back and stretched over its screen when
// changed. Where the server composites, the windows live in the composite overlay window,
// above every ordinary and override-redirect window, with one of their colour on the root
// above the desktop's windows for what a compositing manager paints into the overlay. Without
// a connection every request is left out; what the saver said meanwhile is kept.
#include "guard/cover.h"

#include "guard/clock.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>
#include <xcb/composite.h>
#include <xcb/shape.h>

namespace guard {
namespace {

constexpr std::uint32_t CoverEvents =
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
    XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
    XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr std::uint32_t RootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr std::uint32_t OverlayEvents =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
constexpr std::uint32_t UnderEvents =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
    XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_PROPERTY_CHANGE;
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

// The screen's pixel for a colour, rounded as the saver's own pixels are; black where the
// screen is not true colour (no saver draws there).
std::uint32_t PixelOf(const xcb_screen_t* screen, std::uint32_t rgb) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            const xcb_visualtype_t& t = *v.data;
            if (t.visual_id != screen->root_visual || t._class != XCB_VISUAL_CLASS_TRUE_COLOR) {
                continue;
            }
            std::uint32_t pixel = 0;
            const std::uint32_t masks[] = {t.red_mask, t.green_mask, t.blue_mask};
            for (int c = 0; c < 3; ++c) {
                if (masks[c]) {
                    int shift = std::countr_zero(masks[c]);
                    std::uint32_t top = masks[c] >> shift, level = (rgb >> (16 - 8 * c)) & 0xFF;
                    pixel |= ((level * top + 127) / 255) << shift;
                }
            }
            return pixel;
        }
    }
    return screen->black_pixel;
}

void Place(xcb_connection_t* c, xcb_window_t w, std::uint16_t width, std::uint16_t height) {
    std::uint32_t geometry[] = {0, 0, width, height, 0};
    xcb_configure_window(c, w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                         geometry);
}

// Whether a window of ours is anywhere but at the corner of its parent, of another size, or
// has a border.
bool Displaced(const xcb_configure_notify_event_t& c, int width, int height) {
    return c.x != 0 || c.y != 0 || c.width != width || c.height != height || c.border_width != 0;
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
    opacity_ = Intern(c_, "_NET_WM_WINDOW_OPACITY");
    panels_.clear();
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c_)); s.rem; xcb_screen_next(&s)) {
        Panel p;
        p.root = p.parent = s.data->root;
        p.fill = s.data->black_pixel;
        panels_.push_back(p);
    }
    main_ = std::size_t(screen) < panels_.size() ? std::size_t(screen) : 0;
    Main().fill = PixelOf(MainScreen(), backdrop_);
    xcb_pixmap_t empty = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, empty, Main().root, 1, 1);
    blank_ = xcb_generate_id(c_);
    xcb_create_cursor(c_, blank_, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c_, empty);
    grabs_.Connected(c_, Main().root);
    saver_ = mirror_ = 0;
    return true;
}

xcb_screen_t* Cover::MainScreen() const {
    auto s = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (std::size_t i = 0; i < main_; ++i) {
        xcb_screen_next(&s);
    }
    return s.data;
}

void Cover::Backdrop(std::uint32_t rgb) {
    backdrop_ = rgb;
    if (!c_) {
        return;
    }
    Main().fill = PixelOf(MainScreen(), rgb);
    for (auto [w, gone] :
         {std::pair{Main().window, Main().gone}, std::pair{Main().under, Main().underGone}}) {
        if (w && !gone) {
            xcb_change_window_attributes(c_, w, XCB_CW_BACK_PIXEL, &Main().fill);
            xcb_clear_area(c_, 0, w, 0, 0, 0, 0);
        }
    }
    xcb_flush(c_);
}

bool Cover::Drawable(int& depth) const {
    if (!c_) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_screen_t* screen = MainScreen();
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
        std::uint32_t value[2];
        ReadMark(p.root, value);
        xcb_window_t w = value[1] >= asks ? value[0] : 0;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        xcb_get_geometry_reply_t* r =
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, p.root), nullptr);
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        // A window that shows: drawn, over the whole screen, and the top one where it is.
        bool covers = w && a && g && r && t && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                      a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT && a->override_redirect &&
                      g->x == 0 && g->y == 0 && g->width == r->width && g->height == r->height &&
                      OnTop(w, t->parent);
        std::free(a);
        std::free(g);
        std::free(r);
        std::free(t);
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

int Cover::PanelUnder(xcb_window_t window) const {
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        if (window && panels_[i].under == window) {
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
// beneath while we hold the input: the windows get their whole rectangles back. The overlay's
// input shape is its compositing manager's, which lets the pointer through to the desktop.
// Only a shape that is there is taken away: a compositing manager paints every change of one
// anew, over what the saver drew.
void Cover::Unshape(xcb_window_t window, bool input) {
    if (!shapeEvents_ || !window) {
        return;
    }
    // Asked together, answered in one round trip.
    xcb_shape_query_extents_cookie_t extents = xcb_shape_query_extents(c_, window);
    xcb_shape_get_rectangles_cookie_t rectangles{};
    xcb_get_geometry_cookie_t geometry{};
    if (input) {
        rectangles = xcb_shape_get_rectangles(c_, window, XCB_SHAPE_SK_INPUT);
        geometry = xcb_get_geometry(c_, window);
    }
    xcb_shape_query_extents_reply_t* e = xcb_shape_query_extents_reply(c_, extents, nullptr);
    bool bounding = !e || e->bounding_shaped, clip = !e || e->clip_shaped;
    std::free(e);
    bool cutInput = false;
    if (input) {
        xcb_shape_get_rectangles_reply_t* r =
            xcb_shape_get_rectangles_reply(c_, rectangles, nullptr);
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, geometry, nullptr);
        const xcb_rectangle_t* one = r && xcb_shape_get_rectangles_rectangles_length(r) == 1
                                         ? xcb_shape_get_rectangles_rectangles(r)
                                         : nullptr;
        cutInput = !r || !g || !one || one->x != 0 || one->y != 0 || one->width != g->width ||
                   one->height != g->height;
        std::free(r);
        std::free(g);
    }
    const std::pair<xcb_shape_kind_t, bool> kinds[] = {{XCB_SHAPE_SK_BOUNDING, bounding},
                                                       {XCB_SHAPE_SK_CLIP, clip},
                                                       {XCB_SHAPE_SK_INPUT, cutInput}};
    for (auto [kind, cut] : kinds) {
        if (cut) {
            xcb_shape_mask(c_, XCB_SHAPE_SO_SET, kind, window, 0, 0, XCB_NONE);
        }
    }
}

// A client that shapes a window of ours without pause gets one answer for each batch of its
// requests, not one for each: every answer costs round trips.
void Cover::UnshapeSoon(xcb_window_t window, bool input) {
    for (const Cut& cut : cuts_) {
        if (cut.window == window) {
            return;
        }
    }
    cuts_.push_back({window, input});
}

void Cover::Settle() {
    if (!c_ || (cuts_.empty() && !markChanged_)) {
        return;
    }
    for (const Cut& cut : cuts_) {
        Unshape(cut.window, cut.input);
    }
    cuts_.clear();
    if (std::exchange(markChanged_, false)) {
        for (Panel& p : panels_) {
            if (!p.gone && !Marked(p)) {
                Mark(p);
            }
        }
    }
    xcb_flush(c_);
}

void Cover::Mark(const Panel& p) {
    std::uint32_t mark[2] = {p.window, asks_};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, p.root, mark_, XCB_ATOM_WINDOW, 32, 2, mark);
}

// The window and what is asked, as a root's mark says them; zeros where it says nothing.
void Cover::ReadMark(xcb_window_t root, std::uint32_t value[2]) const {
    value[0] = value[1] = 0;
    xcb_get_property_reply_t* mark = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root, mark_, XCB_ATOM_WINDOW, 0, 2), nullptr);
    if (mark && mark->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(mark) == 8) {
        std::memcpy(value, xcb_get_property_value(mark), 8);
    }
    std::free(mark);
}

// Whether the root's mark still names our window and what we ask, as another lock reads it.
bool Cover::Marked(const Panel& p) const {
    std::uint32_t value[2];
    ReadMark(p.root, value);
    return value[0] == p.window && value[1] == asks_;
}

void Cover::MakeUnder(Panel& p) {
    if (p.under && !p.underGone) {
        xcb_destroy_window(c_, p.under);
    }
    p.under = xcb_generate_id(c_);
    std::uint32_t values[] = {p.fill, 1, UnderEvents};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, p.under, p.root, 0, 0, p.width, p.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (shapeEvents_) {
        xcb_shape_select_input(c_, p.under, 1);
    }
    xcb_map_window(c_, p.under);
    std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, p.under, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    p.underGone = false;
    if (&p == &Main()) {
        mirror_ = 0; // gone with the old one: the saver is to make another
        remade_ = true;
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
            if (shapeEvents_) {
                xcb_shape_select_input(c_, p.parent, 1);
            }
            xcb_map_window(c_, p.parent);
        }
        std::free(o);
    }
    // The window below stays if it is still there: a compositing manager that paints over the
    // overlay would paint a new one over the saver's drawing, a prompt that is open included.
    if (p.parent != p.root && (!p.under || p.underGone)) {
        MakeUnder(p);
    }
    p.window = xcb_generate_id(c_);
    std::uint32_t values[] = {p.fill, 1, CoverEvents, blank_};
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
    Unshape(p.parent, false);
    xcb_map_window(c_, p.window);
    std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, p.window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    p.gone = false;
    Mark(p);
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
    saver_ = mirror_ = 0;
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
        if (p.under && !p.underGone) {
            xcb_destroy_window(c_, p.under);
        }
        p.underGone = true;
        xcb_delete_property(c_, p.root, mark_);
        if (p.parent != p.root) {
            xcb_composite_release_overlay_window(c_, p.root);
        }
        p.gone = true;
    }
    Sync();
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

bool Cover::OnTop(xcb_window_t window, xcb_window_t parent) const {
    return OnTop(window, xcb_query_tree(c_, parent));
}

bool Cover::OnTop(xcb_window_t window, xcb_query_tree_cookie_t parentTree) const {
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, parentTree, nullptr);
    int n = t ? xcb_query_tree_children_length(t) : 0;
    bool top = n > 0 && xcb_query_tree_children(t)[n - 1] == window;
    std::free(t);
    return top;
}

// Only a window that is not on top already is raised: a compositing manager paints every
// restack anew, over what the saver drew.
void Cover::RaiseIfBelow(xcb_window_t window, xcb_query_tree_cookie_t parentTree) {
    if (!OnTop(window, parentTree)) {
        std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
}

void Cover::Raise() {
    if (!c_) {
        return;
    }
    // Every stack asked for at once, answered in one round trip.
    struct Asked {
        xcb_window_t window;
        xcb_query_tree_cookie_t parentTree;
    };
    std::vector<Asked> asked;
    for (const Panel& p : panels_) {
        if (!p.gone) {
            asked.push_back({p.window, xcb_query_tree(c_, p.parent)});
        }
        if (p.under && !p.underGone) {
            asked.push_back({p.under, xcb_query_tree(c_, p.root)});
        }
    }
    for (const Asked& a : asked) {
        RaiseIfBelow(a.window, a.parentTree);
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

// What the server says of one of our windows: still ours where we put it, shown, whole.
Cover::Look Cover::LookAt(xcb_window_t window, xcb_window_t parent, const Panel& p) const {
    // Asked together, answered in one round trip.
    xcb_get_window_attributes_cookie_t attributes = xcb_get_window_attributes(c_, window);
    xcb_get_geometry_cookie_t geometry = xcb_get_geometry(c_, window);
    xcb_query_tree_cookie_t tree = xcb_query_tree(c_, window);
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c_, attributes, nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, geometry, nullptr);
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, tree, nullptr);
    Look look;
    look.gone = !a || !g || !t;
    look.there = !look.gone && t->parent == parent && a->override_redirect;
    look.mapped = look.there && a->map_state == XCB_MAP_STATE_VIEWABLE;
    look.whole = look.there && g->x == 0 && g->y == 0 && g->width == p.width &&
                 g->height == p.height && g->border_width == 0;
    std::free(a);
    std::free(g);
    std::free(t);
    return look;
}

void Cover::CheckPanel(Panel& p) {
    Look look = LookAt(p.window, p.parent, p);
    bool there = !p.gone && look.there, mapped = look.mapped, whole = look.whole;
    p.gone = p.gone || look.gone;
    bool main = &p == &Main();
    if (!there) {
        MakePanel(p);
        if (main) {
            saver_ = mirror_ = 0;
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
        if (p.parent != p.root) {
            xcb_map_window(c_, p.parent); // another client may take the overlay away
        }
    }
    Unshape(p.window);
    Unshape(p.parent, false);
    if (!whole) {
        Place(c_, p.window, p.width, p.height);
    }
    CheckUnder(p);
}

void Cover::CheckUnder(Panel& p) {
    if (p.parent == p.root) {
        return;
    }
    Look look = LookAt(p.under, p.root, p);
    bool there = !p.underGone && look.there, mapped = look.mapped, whole = look.whole;
    p.underGone = p.underGone || look.gone;
    if (!there) {
        MakeUnder(p);
        return;
    }
    if (!mapped) {
        xcb_map_window(c_, p.under);
    }
    Unshape(p.under);
    if (!whole) {
        Place(c_, p.under, p.width, p.height);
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
    Unshape(mirror_);
    xcb_flush(c_);
}

void Cover::AdoptSaverWindow(xcb_window_t window) {
    wanted_ = window;
    if (!c_ || Main().gone || !window) {
        return;
    }
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
    const xcb_window_t parent = t ? t->parent : 0;
    std::free(t);
    if (parent == Main().window) {
        wanted_ = 0;
        saver_ = window;
    } else if (parent && parent == Main().under && !Main().underGone) {
        wanted_ = 0;
        mirror_ = window;
    } else {
        return;
    }
    // Our own look at what happens inside it: its owner's event mask stays its owner's.
    std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &events);
    if (shapeEvents_) {
        xcb_shape_select_input(c_, window, 1);
    }
    Place(c_, window, Main().width, Main().height);
    ShowSaverWindow();
}

bool Cover::IsSaverWindow(xcb_window_t window) const {
    return window && (window == saver_ || window == mirror_);
}

xcb_window_t Cover::ParentOfSaverWindow(xcb_window_t window) const {
    return window == saver_ ? Main().window : Main().under;
}

void Cover::ShowSaverWindow() {
    if (!c_ || Main().gone) {
        return;
    }
    for (xcb_window_t w : {saver_, mirror_}) {
        if (w && Held()) {
            xcb_map_window(c_, w);
        } else if (w) {
            xcb_unmap_window(c_, w);
        }
    }
    xcb_flush(c_);
}

void Cover::Sync() {
    if (c_) {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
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
        xcb_window_t w = n->affected_window;
        bool ours = PanelOf(w) >= 0 || PanelUnder(w) >= 0 || IsSaverWindow(w);
        if (n->shaped && ours) {
            UnshapeSoon(w, true);
        } else if (int i = PanelAt(w); i >= 0 && n->shaped && n->shape_kind != XCB_SHAPE_SK_INPUT &&
                                       w == panels_[std::size_t(i)].parent &&
                                       w != panels_[std::size_t(i)].root) {
            UnshapeSoon(w, false); // the overlay cut, so that the desktop would show through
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
        // with the ungrab mode: the focus and the grabs are taken back at once. Focus another
        // client moved away from us, grabbed or not, comes back as soon as we hear, so that
        // keys after a broken grab reach nobody else.
        auto* f = reinterpret_cast<xcb_focus_in_event_t*>(e);
        if (f->mode == XCB_NOTIFY_MODE_UNGRAB) {
            Grab();
        } else if (e->response_type == XCB_FOCUS_OUT && f->event == Main().window) {
            grabs_.TakeFocus(Main().window);
        }
        return false;
    }
    default:
        HandleStructure(e);
        return false;
    }
}

// What another client did to the windows: each is put back as it was.
void Cover::HandleStructure(xcb_generic_event_t* e) {
    switch (e->response_type) {
    case XCB_DESTROY_NOTIFY: {
        auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
        if (int u = PanelUnder(d->window); u >= 0) {
            panels_[std::size_t(u)].underGone = true;
            MakeUnder(panels_[std::size_t(u)]);
        } else if (int i = PanelOf(d->window); i >= 0) {
            panels_[std::size_t(i)].gone = true;
            CheckPanel(panels_[std::size_t(i)]);
            Grab();
        } else if (d->window == saver_) {
            saver_ = 0;
        } else if (d->window == mirror_) {
            mirror_ = 0;
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
        int at = PanelAt(u->window);
        bool overlay = at >= 0 && u->window == panels_[std::size_t(at)].parent &&
                       u->window != panels_[std::size_t(at)].root;
        if (overlay && u->event == u->window) {
            // The overlay taken away takes our window out of sight and the grabs with it.
            xcb_map_window(c_, u->window);
            Raise();
            Grab();
        } else if (int b = PanelUnder(u->window); b >= 0 && u->event == u->window) {
            xcb_map_window(c_, u->window);
            Raise();
        } else if (int i = PanelOf(u->window); i >= 0 && u->event == u->window) {
            Panel& p = panels_[std::size_t(i)];
            if (&p == &Main()) {
                LoseInput();
            }
            xcb_map_window(c_, p.window);
            Raise();
            Grab();
        } else if (IsSaverWindow(u->window) && Held()) {
            xcb_map_window(c_, u->window);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        int at = PanelAt(m->event);
        const bool inside = m->window != m->event;
        if ((PanelOf(m->event) >= 0 || PanelUnder(m->event) >= 0) && inside &&
            !IsSaverWindow(m->window)) {
            xcb_destroy_window(c_, m->window); // nothing but the saver may show inside ours
        } else if (IsSaverWindow(m->event) && inside) {
            xcb_destroy_window(c_, m->window); // nor inside the saver's windows
        } else if (IsSaverWindow(m->window) && !Held()) {
            xcb_unmap_window(c_, m->window);
        } else if (at >= 0 && PanelOf(m->window) < 0 && PanelUnder(m->window) < 0 &&
                   (m->event == panels_[std::size_t(at)].parent ||
                    panels_[std::size_t(at)].under)) {
            RaiseSoon(); // a window mapped beside ours, where it could be above
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
        if (int u = PanelUnder(r->window); u >= 0 && r->parent != panels_[std::size_t(u)].root) {
            panels_[std::size_t(u)].underGone = true;
            MakeUnder(panels_[std::size_t(u)]);
        } else if (int i = PanelOf(r->window);
                   i >= 0 && r->parent != panels_[std::size_t(i)].parent) {
            // Taken into another window: a new one takes its place.
            panels_[std::size_t(i)].gone = true;
            CheckPanel(panels_[std::size_t(i)]);
            Grab();
        } else if (IsSaverWindow(r->window) && r->parent != ParentOfSaverWindow(r->window)) {
            xcb_reparent_window(c_, r->window, ParentOfSaverWindow(r->window), 0, 0);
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
            if (Displaced(*c, p.width, p.height)) {
                CheckPanel(panels_[std::size_t(i)]);
            }
        } else if (int u = PanelUnder(c->window); u >= 0) {
            const Panel& p = panels_[std::size_t(u)];
            if (Displaced(*c, p.width, p.height)) {
                Place(c_, p.under, p.width, p.height);
            }
        } else if (IsSaverWindow(c->window)) {
            if (Displaced(*c, Width(), Height())) {
                AdoptSaverWindow(c->window);
            }
        } else if (int beside = PanelAt(c->event);
                   beside >= 0 && (c->event == panels_[std::size_t(beside)].parent ||
                                   panels_[std::size_t(beside)].under)) {
            RaiseSoon(); // something was moved or restacked beside ours: stay above it
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        // A compositing manager paints a window as see-through as this says: ours are not.
        auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (n->atom == mark_ && PanelAt(n->window) >= 0) {
            markChanged_ = true; // our own write too: what the root says is read once, later
            break;
        }
        bool ours = PanelOf(n->window) >= 0 || PanelUnder(n->window) >= 0;
        if (ours && n->atom == opacity_ && n->state == XCB_PROPERTY_NEW_VALUE) {
            xcb_delete_property(c_, n->window, opacity_);
            xcb_flush(c_);
        }
        break;
    }
    case XCB_VISIBILITY_NOTIFY: {
        auto* v = reinterpret_cast<xcb_visibility_notify_event_t*>(e);
        bool ours = PanelOf(v->window) >= 0 || PanelUnder(v->window) >= 0;
        if (ours && v->state != XCB_VISIBILITY_UNOBSCURED) {
            RaiseSoon();
        }
        break;
    }
    default:
        break;
    }
    xcb_flush(c_);
}

} // namespace guard
