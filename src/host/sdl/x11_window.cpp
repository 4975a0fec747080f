// libX11 is loaded by SDL; these calls reach it by name, so nothing links it at build time.
#include "host/sdl/x11_window.h"

#include "host/sdl/sdl_api.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace host::x11 {
namespace {

// The handle is looked up on the first call and kept for the life of the process. A failed load is
// kept as well, so a null here stays null and is not tried again.
void* Library() {
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    return x11;
}

// The type F has to match the real Xlib signature, since the cast checks nothing. Null when the
// library or the symbol is absent, which is why callers test their pointers before the first call.
template <class F> F Function(const char* name) {
    return Library() ? reinterpret_cast<F>(dlsym(Library(), name)) : nullptr;
}

// Writes `xid` only on success; a null window, a missing SDL entry or a video driver other than
// X11 gives null and leaves it alone.
Display* DisplayOf(SDL_Window* window, Window& xid) {
    SDL_SysWMinfo info;
    // SDL reads the version to learn which layout of the struct the caller has, so it must be
    // filled in before the call.
    SDL_VERSION(&info.version);
    // Declared with the X11 headers, so looked up here rather than with the rest of SDL.
    using GetInfo = SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*);
    static auto getInfo = reinterpret_cast<GetInfo>(dlsym(RTLD_DEFAULT, "SDL_GetWindowWMInfo"));
    if (!window || !getInfo || !getInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    xid = info.info.x11.window;
    return info.info.x11.display;
}

int Ignore(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

void IgnoreErrors() {
    using SetHandler = XErrorHandler (*)(XErrorHandler);
    static auto setHandler = Function<SetHandler>("XSetErrorHandler");
    if (setHandler) {
        setHandler(Ignore);
    }
}

unsigned long ScreenSaverWindow() {
    if (const char* named = std::getenv("XSCREENSAVER_WINDOW"); named && *named) {
        char* end = nullptr;
        // Base 0 takes decimal, octal and hex, so "0x1a" gives 26. Trailing characters, as in
        // "26abc", or a zero fall through to the root window.
        unsigned long id = std::strtoul(named, &end, 0);
        if (end && *end == 0 && id != 0) {
            return id;
        }
    }
    auto open = Function<Display* (*)(const char*)>("XOpenDisplay");
    auto root = Function<Window (*)(Display*)>("XDefaultRootWindow");
    auto close = Function<int (*)(Display*)>("XCloseDisplay");
    if (!open || !root || !close) {
        return 0;
    }
    Display* d = open(nullptr);
    if (!d) {
        return 0;
    }
    Window id = root(d);
    // The root's id belongs to the server and not to this connection, so it outlives the close.
    close(d);
    return id;
}

void WatchStructure(SDL_Window* window) {
    Window xid = 0;
    Display* d = DisplayOf(window, xid);
    auto attributes =
        Function<Status (*)(Display*, Window, XWindowAttributes*)>("XGetWindowAttributes");
    auto select = Function<int (*)(Display*, Window, long)>("XSelectInput");
    if (!d || !attributes || !select) {
        return;
    }
    XWindowAttributes a;
    // XSelectInput replaces this client's whole mask for the window. The present mask is therefore
    // read first and added to; otherwise the events SDL selected would stop coming.
    if (attributes(d, xid, &a)) {
        select(d, xid, a.your_event_mask | StructureNotifyMask | ExposureMask);
    }
}

bool Exists(SDL_Window* window) {
    Window xid = 0;
    Display* d = DisplayOf(window, xid);
    auto attributes =
        Function<Status (*)(Display*, Window, XWindowAttributes*)>("XGetWindowAttributes");
    auto sync = Function<int (*)(Display*, Bool)>("XSync");
    // When the question cannot be asked, the window counts as present.
    if (!d || !attributes || !sync) {
        return true;
    }
    XWindowAttributes a;
    // Asking about a destroyed window raises a protocol error, so the handler must be in place
    // before the request; the call then simply returns 0.
    IgnoreErrors();
    bool there = attributes(d, xid, &a) != 0;
    sync(d, False);
    return there;
}

} // namespace host::x11
