// SDL2 without acceleration: the window surface is updated only where the screen changed.
#include "host/sdl/sdl_host.h"

#include "host/sdl/key_map.h"
#include "host/sdl/sdl_api.h"
#include "host/sdl/x11_window.h"
#include "host/text/font.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>

namespace host {

using win16::HostEvent;

namespace {

// Dialogs take their size from the font, so a high-dpi screen gets them scaled in whole
// steps of a quarter; $DINTELS_DPI overrides what the display reports.
int ScreenDpi() {
    // The forced value is clamped but not rounded to steps, so 100 stays 100; text that is not a
    // number reads as 0 and becomes 48.
    if (const char* forced = std::getenv("DINTELS_DPI"); forced && *forced) {
        return std::clamp(std::atoi(forced), 48, 480);
    }
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (Sdl()->SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) != 0 || horizontal < 1) {
        return 96;
    }
    // 96 dpi is four steps of 24. A reported 109 gives 4.54, rounds to 5 and becomes 120; 104
    // rounds to 4 and becomes 96. The clamp keeps the result from 96 to 384.
    int steps = int(horizontal / 24.0f + 0.5f);
    return std::clamp(steps, 4, 16) * 24;
}

} // namespace

// The order matters: load the library, set the hints, start video, measure the monitors, then make
// the hack window if one is wanted. A failure fills error and returns null. The saver's own window
// is made later by OpenWindow, from the bounds stored here.
std::unique_ptr<SdlHost> SdlHost::Open(std::string& error, HackTarget hack) {
    if (!Sdl()) {
        error = std::string("no display (cannot load SDL2: ") + SdlLoadError() + ")";
        return nullptr;
    }
    // Software presentation through the window surface costs a few per cent of a core; the
    // default path through a software OpenGL costs more than one.
    Sdl()->SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only real displays: SDL's off-screen drivers would run a saver nobody can see or stop.
    Sdl()->SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    Sdl()->SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    Sdl()->SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "1");
    Sdl()->SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Otherwise SDL would post SDL_QUIT when the last window closes, which Translate reports as a
    // CloseRequest.
    Sdl()->SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    Sdl()->SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A set SDL_VIDEODRIVER passes this test, since SDL lets that variable win over the driver
    // hint above.
    if ((!x11 || !*x11) && (!wayland || !*wayland) && !std::getenv("SDL_VIDEODRIVER")) {
        error = "no display (DISPLAY is not set)";
        return nullptr;
    }
    x11::IgnoreErrors();
    if (Sdl()->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display (") + Sdl()->SDL_GetError() + ")";
        return nullptr;
    }
    x11::IgnoreErrors();
    std::unique_ptr<SdlHost> host(new SdlHost());
    int displays = Sdl()->SDL_GetNumVideoDisplays();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < displays; ++i) {
        SDL_Rect b;
        if (Sdl()->SDL_GetDisplayBounds(i, &b) != 0) {
            continue;
        }
        // Equal edges mean that no monitor has been taken yet, so the first sets the box and later
        // ones widen it. 1920 x 1080 at 0,0 with 1280 x 1024 at -1280,0 gives x from -1280 to 1920
        // and y from 0 to 1080, so 3200 x 1080.
        if (x1 == x0) {
            x0 = b.x, y0 = b.y, x1 = b.x + b.w, y1 = b.y + b.h;
        } else {
            x0 = std::min(x0, b.x), y0 = std::min(y0, b.y);
            x1 = std::max(x1, b.x + b.w), y1 = std::max(y1, b.y + b.h);
        }
    }
    if (x1 <= x0 || y1 <= y0) {
        error = "no display (it reports no monitors)";
        Sdl()->SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    host->originX_ = x0;
    host->originY_ = y0;
    host->width_ = std::min(x1 - x0, 32767);
    host->height_ = std::min(y1 - y0, 32767);
    host->hack_ = hack;
    host->dpi_ = ScreenDpi();
    // On failure the unique_ptr drops the host here, and its destructor quits the video subsystem.
    if (hack.kind != HackTarget::Kind::Screen && !host->OpenHackWindow(error)) {
        return nullptr;
    }
    return host;
}

// Windows go first, then fonts, then the video subsystem. The fonts are reset by hand because
// members are destroyed only after this body, when the subsystem has already been quit.
SdlHost::~SdlHost() {
    while (!windows_.empty()) {
        CloseWindow(windows_.begin()->first);
    }
    fonts_[0].reset();
    fonts_[1].reset();
    Sdl()->SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::uint32_t SdlHost::Clock() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
}

// The pointer survives the opening and closing of other windows, as std::map does not move its
// nodes, but ends with this window's erase. Id 0 finds nothing, because ids start at 1.
SdlHost::HostWindow* SdlHost::Find(int window) {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

int SdlHost::IdOf(unsigned sdlWindowId) const {
    for (const auto& [id, w] : windows_) {
        if (Sdl()->SDL_GetWindowID(w.sdl) == sdlWindowId) {
            return id;
        }
    }
    return 0;
}

// Fetches the surface and rebuilds what depends on it: size, format test and, where needed, the
// side buffer. SDL owns the surface and invalidates it on a resize, so this must run again before
// further drawing. Without a surface, Pixels gives an empty target and Present does nothing.
void SdlHost::AttachSurface(HostWindow& w) {
    w.surface = Sdl()->SDL_GetWindowSurface(w.sdl);
    if (!w.surface) {
        return;
    }
    w.width = w.surface->w;
    w.height = w.surface->h;
    const SDL_PixelFormat* f = w.surface->format;
    w.direct = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0x00FF00 &&
               f->Bmask == 0x0000FF;
    if (w.direct) {
        w.pixels.clear();
        Sdl()->SDL_FillRect(w.surface, nullptr, 0);
    } else {
        w.pixels.assign(std::size_t(w.width) * std::size_t(w.height), 0);
    }
}

// As a hack the saver draws into one window it is given or makes: no grabs, no input.
bool SdlHost::OpenHackWindow(std::string& error) {
    SDL_Window* window = nullptr;
    if (hack_.kind == HackTarget::Kind::Window) {
        window = Sdl()->SDL_CreateWindow("Dintels", SDL_WINDOWPOS_UNDEFINED,
                                         SDL_WINDOWPOS_UNDEFINED, hack_.width, hack_.height,
                                         SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    } else {
        // A window given by number wins; if the lookup also yields 0, there is nothing to wrap and
        // the open fails.
        unsigned long xid = hack_.window ? hack_.window : x11::ScreenSaverWindow();
        window = xid ? Sdl()->SDL_CreateWindowFrom(reinterpret_cast<const void*>(xid)) : nullptr;
        if (window) {
            x11::WatchStructure(window);
        }
    }
    if (!window) {
        error = std::string("cannot draw into the window (") + Sdl()->SDL_GetError() + ")";
        return false;
    }
    hackWindow_ = window;
    MeasureHackWindow();
    return true;
}

// The window's size replaces the monitor bounds and its corner becomes the origin. The lower clamp
// keeps the reported screen at 1 x 1 or more.
void SdlHost::MeasureHackWindow() {
    int w = 0, h = 0;
    Sdl()->SDL_GetWindowSize(hackWindow_, &w, &h);
    originX_ = originY_ = 0;
    width_ = std::clamp(w, 1, 16384);
    height_ = std::clamp(h, 1, 16384);
}

// Returns a positive id, or 0 on failure. A window enters windows_ only once it has a surface. A
// screen window also becomes screen_, which MovePointer, Grab and Wait act on.
int SdlHost::OpenWindow(const win16::HostWindowSpec& request) {
    if (hackWindow_) {
        // The one window there is, whatever is asked for.
        HostWindow w;
        w.sdl = hackWindow_;
        w.screen = true;
        AttachSurface(w);
        if (!w.surface) {
            return 0;
        }
        int id = nextWindow_++;
        windows_[id] = std::move(w);
        screen_ = id;
        return id;
    }
    HostWindow w;
    w.screen = request.screen;
    if (request.screen) {
        // Explicit bounds: without a window manager a window made at 0 x 0 stays 1 x 1.
        w.sdl = Sdl()->SDL_CreateWindow("Dintels", originX_, originY_, width_, height_,
                                        SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                            SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_INPUT_FOCUS);
    } else {
        // Requests count from the corner of the monitors' common box: x = 100 with an origin of
        // -1280 opens at -1180.
        w.sdl = Sdl()->SDL_CreateWindow(request.title.c_str(), originX_ + request.x,
                                        originY_ + request.y, std::max(request.w, 1),
                                        std::max(request.h, 1),
                                        SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS);
    }
    if (!w.sdl) {
        return 0;
    }
    if (request.screen) {
        Sdl()->SDL_ShowCursor(SDL_DISABLE);
    }
    AttachSurface(w);
    if (!w.surface) {
        Sdl()->SDL_DestroyWindow(w.sdl);
        return 0;
    }
    Sdl()->SDL_RaiseWindow(w.sdl);
    int id = nextWindow_++;
    windows_[id] = std::move(w);
    if (request.screen) {
        screen_ = id;
    }
    return id;
}

// For a screen window this also undoes the grabs and the hidden cursor. An unknown id is ignored.
void SdlHost::CloseWindow(int window) {
    HostWindow* w = Find(window);
    if (!w) {
        return;
    }
    // Only the entry goes; the window itself stays, so that OpenWindow can wrap it again, as after
    // a resize.
    if (w->sdl == hackWindow_) {
        screen_ = 0;
        windows_.erase(window);
        return;
    }
    if (w->screen) {
        Sdl()->SDL_SetWindowKeyboardGrab(w->sdl, SDL_FALSE);
        Sdl()->SDL_SetWindowMouseGrab(w->sdl, SDL_FALSE);
        Sdl()->SDL_ShowCursor(SDL_ENABLE);
        grabbed_ = false;
        screen_ = 0;
    }
    Sdl()->SDL_DestroyWindow(w->sdl);
    windows_.erase(window);
}

void SdlHost::SetTitle(int window, const std::string& utf8) {
    if (HostWindow* w = Find(window)) {
        Sdl()->SDL_SetWindowTitle(w->sdl, utf8.c_str());
    }
}

void SdlHost::FocusWindow(int window) {
    if (HostWindow* w = Find(window)) {
        Sdl()->SDL_RaiseWindow(w->sdl);
        Sdl()->SDL_SetWindowInputFocus(w->sdl);
    }
}

// The pitch is in pixels, not bytes: a direct surface with 5120 bytes a row gives 1280. The side
// buffer has no padding, so its pitch is its width. Do not keep the result across AttachSurface,
// which may replace the memory.
win16::HostPixels SdlHost::Pixels(int window) {
    HostWindow* w = Find(window);
    if (!w || !w->surface) {
        return {};
    }
    if (w->direct) {
        return {static_cast<std::uint32_t*>(w->surface->pixels), w->surface->pitch / 4, w->width,
                w->height};
    }
    return {w->pixels.data(), w->width, w->width, w->height};
}

// Fills all rects, converts them if the surface is not direct, then shows them in one update.
// Nothing is clipped here, so the rects must lie inside the window.
void SdlHost::Present(int window, std::span<const win16::HostRect> rects,
                      const win16::PixelSource& source) {
    HostWindow* w = Find(window);
    if (!w || !w->surface || rects.empty()) {
        return;
    }
    win16::HostPixels target = Pixels(window);
    for (const win16::HostRect& r : rects) {
        source.Fill(r, target.pixels + std::size_t(r.y) * target.pitch + r.x, target.pitch);
    }
    std::vector<SDL_Rect> sdlRects;
    sdlRects.reserve(rects.size());
    for (const win16::HostRect& r : rects) {
        sdlRects.push_back({r.x, r.y, r.w, r.h});
        if (!w->direct) {
            SDL_Surface* s = w->surface;
            // SDL's RGB888 takes four bytes a pixel, the top one unused, which matches the side
            // buffer. The target offset is in bytes: x 10, y 2 on a 16-bit surface with 2560 bytes
            // a row gives 2 * 2560 + 10 * 2 = 5140.
            Sdl()->SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888,
                                     w->pixels.data() + std::size_t(r.y) * w->width + r.x,
                                     w->width * 4, s->format->format,
                                     static_cast<std::uint8_t*>(s->pixels) + r.y * s->pitch +
                                         r.x * s->format->BytesPerPixel,
                                     s->pitch);
        }
    }
    Sdl()->SDL_UpdateWindowSurfaceRects(w->sdl, sdlRects.data(), int(sdlRects.size()));
}

void SdlHost::TakeFocusBack() {
    if (HostWindow* w = Find(screen_); w && grabbed_) {
        Sdl()->SDL_RaiseWindow(w->sdl);
        Sdl()->SDL_SetWindowInputFocus(w->sdl);
    }
}

// The first switch finds the window, the second the kind. True means that e is filled for the
// caller; on false the event was handled here or is not wanted, and PollEvent goes on to the next.
bool SdlHost::Translate(const void* raw, HostEvent& e) {
    const SDL_Event& ev = *static_cast<const SDL_Event*>(raw);
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        e.window = IdOf(ev.key.windowID);
        break;
    case SDL_TEXTINPUT:
        e.window = IdOf(ev.text.windowID);
        break;
    case SDL_MOUSEMOTION:
        e.window = IdOf(ev.motion.windowID);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.window = IdOf(ev.button.windowID);
        break;
    case SDL_WINDOWEVENT:
        e.window = IdOf(ev.window.windowID);
        break;
    default:
        e.window = screen_;
        break;
    }
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        e.kind = ev.type == SDL_KEYDOWN ? HostEvent::Kind::KeyDown : HostEvent::Kind::KeyUp;
        e.vk = VirtualKeyOf(ev.key.keysym.sym);
        Uint16 mod = ev.key.keysym.mod;
        e.alt = (mod & KMOD_ALT) != 0;
        e.shift = (mod & KMOD_SHIFT) != 0;
        e.ctrl = (mod & KMOD_CTRL) != 0;
        e.repeat = ev.key.repeat != 0;
        if (ev.type == SDL_KEYDOWN) {
            // Kept for the SDL_TEXTINPUT that follows the key press. Of the Alt keys only the left
            // counts, because the right one is AltGr on many layouts and types characters.
            commandKeyDown_ = (mod & (KMOD_LALT | KMOD_CTRL)) != 0;
        }
        return true;
    }
    case SDL_TEXTINPUT:
        // Alt+letter and Ctrl+letter are commands, not typing, though X11 reports a character.
        if (commandKeyDown_) {
            return false;
        }
        e.kind = HostEvent::Kind::Text;
        e.text = ev.text.text;
        return true;
    case SDL_MOUSEMOTION:
        e.kind = HostEvent::Kind::PointerMove;
        e.x = ev.motion.x;
        e.y = ev.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? HostEvent::Kind::ButtonDown
                                                : HostEvent::Kind::ButtonUp;
        e.button = ev.button.button == SDL_BUTTON_RIGHT    ? 1
                   : ev.button.button == SDL_BUTTON_MIDDLE ? 2
                                                           : 0;
        e.x = ev.button.x;
        e.y = ev.button.y;
        return true;
    case SDL_QUIT:
        e.kind = HostEvent::Kind::CloseRequest;
        return true;
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            e.kind = HostEvent::Kind::CloseRequest;
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // While grabbed, the focus is asked for again at once, yet the loss is still reported.
            TakeFocusBack();
            e.kind = HostEvent::Kind::FocusLost;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (HostWindow* w = Find(screen_); w && grabbed_) {
                Sdl()->SDL_SetWindowKeyboardGrab(w->sdl, SDL_TRUE);
                Sdl()->SDL_SetWindowMouseGrab(w->sdl, SDL_TRUE);
            }
            e.kind = HostEvent::Kind::FocusGained;
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
            // The surface still holds the last frame, so showing it again is enough and the caller
            // need not redraw.
            if (HostWindow* w = Find(e.window)) {
                Sdl()->SDL_UpdateWindowSurface(w->sdl);
            }
            return false;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (HostWindow* w = Find(e.window)) {
                AttachSurface(*w);
            }
            return false;
        default:
            return false;
        }
    default:
        return false;
    }
}

// Returns one event per call and false once the queue is empty. The event is reset for each try,
// so that no field carries over from a skipped one.
bool SdlHost::PollEvent(HostEvent& event) {
    SDL_Event ev;
    while (Sdl()->SDL_PollEvent(&ev)) {
        event = HostEvent{};
        if (hackWindow_ ? TranslateHack(&ev, event) : Translate(&ev, event)) {
            return true;
        }
    }
    // Checked only when the queue is drained: a window that vanished without a close event must
    // end the run too.
    if (hackWindow_ && !quitSent_ && !x11::Exists(hackWindow_)) {
        event = HostEvent{};
        event.kind = HostEvent::Kind::Quit;
        gone_ = quitSent_ = true;
        return true;
    }
    return false;
}

// A hack only draws: input is not its business; a resize or the end of its window ends the run.
bool SdlHost::TranslateHack(const void* raw, HostEvent& e) {
    const SDL_Event& ev = *static_cast<const SDL_Event*>(raw);
    bool resized = ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
    bool closed = ev.type == SDL_QUIT ||
                  (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE);
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_EXPOSED && screen_) {
        Sdl()->SDL_UpdateWindowSurface(hackWindow_);
    }
    // After one Quit all else is dropped until TakeResize clears quitSent_. After a close it does
    // not, because gone_ stays set.
    if ((!resized && !closed) || quitSent_) {
        return false;
    }
    resized_ = resized && !closed;
    gone_ = closed;
    e.kind = HostEvent::Kind::Quit;
    quitSent_ = true;
    return true;
}

// Call it after a run has ended on Quit. True arms Quit again for the next run and measures the
// window now, so several resizes in a row count once, with the latest size.
bool SdlHost::TakeResize() {
    if (!resized_ || gone_) {
        return false;
    }
    resized_ = false;
    quitSent_ = false;
    MeasureHackWindow();
    return true;
}

// The null event pointers below leave the event in the queue for PollEvent. Long timeouts are cut
// to 1000 ms, or 500 for a hack, so the caller must check the time itself and wait again.
void SdlHost::Wait(std::uint32_t timeoutMs) {
    x11::IgnoreErrors();
    if (hackWindow_ && timeoutMs > 500) {
        timeoutMs = 500; // look in on the window now and then: it may be gone
    }
    // Without a window manager nothing keeps the saver above a window mapped later.
    std::uint32_t now = Clock();
    // The unsigned difference stays right when the clock wraps: 200 - 4294966296 gives 1200.
    if (HostWindow* w = Find(screen_); w && grabbed_ && now - lastRaise_ >= 1000) {
        lastRaise_ = now;
        Sdl()->SDL_RaiseWindow(w->sdl);
    }
    if (timeoutMs == 0xFFFFFFFF) {
        Sdl()->SDL_WaitEvent(nullptr);
    } else {
        Sdl()->SDL_WaitEventTimeout(nullptr, int(std::min<std::uint32_t>(timeoutMs, 1000)));
    }
}

void SdlHost::MovePointer(int x, int y) {
    if (HostWindow* w = Find(screen_)) {
        Sdl()->SDL_WarpMouseInWindow(w->sdl, x, y);
    }
}

// grabbed_ is set first because TakeFocusBack tests it. While it holds, Wait keeps raising the
// window and a regained focus renews both grabs.
void SdlHost::Grab(bool on) {
    if (hackWindow_) {
        return;
    }
    grabbed_ = on;
    if (HostWindow* w = Find(screen_)) {
        Sdl()->SDL_SetWindowKeyboardGrab(w->sdl, on ? SDL_TRUE : SDL_FALSE);
        Sdl()->SDL_SetWindowMouseGrab(w->sdl, on ? SDL_TRUE : SDL_FALSE);
        if (on) {
            TakeFocusBack();
        }
    }
}

// SDL hands over a copy that must go back through SDL_free; null counts as empty text.
std::string SdlHost::ClipboardText() {
    char* text = Sdl()->SDL_GetClipboardText();
    std::string out = text ? text : "";
    Sdl()->SDL_free(text);
    return out;
}

void SdlHost::SetClipboardText(const std::string& utf8) {
    Sdl()->SDL_SetClipboardText(utf8.c_str());
}

void SdlHost::Beep() {}

// Opens a font on first use and records the try, so one that failed is not looked for again at
// each call. The host keeps ownership; the result may be null.
Font* SdlHost::FontOf(win16::HostFont font) {
    int i = font == win16::HostFont::Dialog ? 1 : 0;
    if (!fontsTried_[i]) {
        fontsTried_[i] = true;
        fonts_[i] = Font::Open(font, dpi_);
    }
    return fonts_[i].get();
}

// Without a font, layout still gets a size: 8 wide per byte, not per character, and 16 high, so
// "abc" measures 24 x 16.
win16::HostTextSize SdlHost::MeasureText(win16::HostFont font, const std::string& utf8) {
    Font* f = FontOf(font);
    return f ? f->Measure(utf8) : win16::HostTextSize{int(utf8.size()) * 8, 16};
}

void SdlHost::DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY,
                       int clipW, int clipH, int x, int y, const std::string& utf8,
                       std::uint32_t rgb) {
    // Without a font the text is left out, though MeasureText has reserved room for it.
    if (Font* f = FontOf(font)) {
        f->Draw(target, clipX, clipY, clipW, clipH, x, y, utf8, rgb);
    }
}

} // namespace host
