// SDL2 without acceleration: the window surface is updated only where the screen changed.
#include "host/sdl/sdl_host.h"

#include "host/sdl/key_map.h"
#include "host/sdl/sdl_api.h"
#include "host/text/font.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace host {

using win16::HostEvent;

std::unique_ptr<SdlHost> SdlHost::Open(std::string& error) {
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
    Sdl()->SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    Sdl()->SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland) && !std::getenv("SDL_VIDEODRIVER")) {
        error = "no display (DISPLAY is not set)";
        return nullptr;
    }
    if (Sdl()->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display (") + Sdl()->SDL_GetError() + ")";
        return nullptr;
    }
    std::unique_ptr<SdlHost> host(new SdlHost());
    int displays = Sdl()->SDL_GetNumVideoDisplays();
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int i = 0; i < displays; ++i) {
        SDL_Rect b;
        if (Sdl()->SDL_GetDisplayBounds(i, &b) != 0) {
            continue;
        }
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
    return host;
}

SdlHost::~SdlHost() {
    CloseScreen();
    font_.reset();
    Sdl()->SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::uint32_t SdlHost::Clock() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
}

bool SdlHost::OpenScreen() {
    if (window_) {
        return true;
    }
    // Explicit bounds: without a window manager a window made at 0 x 0 stays 1 x 1.
    window_ = Sdl()->SDL_CreateWindow("Dintels", originX_, originY_, width_, height_,
                                      SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                          SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_INPUT_FOCUS);
    if (!window_) {
        return false;
    }
    Sdl()->SDL_ShowCursor(SDL_DISABLE);
    surface_ = Sdl()->SDL_GetWindowSurface(window_);
    direct_ = surface_ && surface_->format->BytesPerPixel == 4 &&
              surface_->format->Rmask == 0xFF0000 && surface_->format->Gmask == 0x00FF00 &&
              surface_->format->Bmask == 0x0000FF;
    if (!direct_) {
        pixels_.assign(std::size_t(width_) * std::size_t(height_), 0);
    } else {
        Sdl()->SDL_FillRect(surface_, nullptr, 0);
    }
    Sdl()->SDL_RaiseWindow(window_);
    return surface_ != nullptr;
}

void SdlHost::CloseScreen() {
    if (window_) {
        Sdl()->SDL_SetWindowKeyboardGrab(window_, SDL_FALSE);
        Sdl()->SDL_SetWindowMouseGrab(window_, SDL_FALSE);
        Sdl()->SDL_DestroyWindow(window_);
        window_ = nullptr;
        surface_ = nullptr;
        grabbed_ = false;
    }
}

win16::HostPixels SdlHost::ScreenPixels() {
    if (!surface_) {
        return {};
    }
    if (direct_) {
        return {static_cast<std::uint32_t*>(surface_->pixels), surface_->pitch / 4,
                std::min(width_, surface_->w), std::min(height_, surface_->h)};
    }
    return {pixels_.data(), width_, width_, height_};
}

void SdlHost::Present(std::span<const win16::HostRect> rects) {
    if (!surface_ || rects.empty()) {
        return;
    }
    std::vector<SDL_Rect> sdlRects;
    sdlRects.reserve(rects.size());
    for (const win16::HostRect& r : rects) {
        sdlRects.push_back({r.x, r.y, r.w, r.h});
        if (!direct_) {
            Sdl()->SDL_ConvertPixels(
                r.w, r.h, SDL_PIXELFORMAT_RGB888, pixels_.data() + std::size_t(r.y) * width_ + r.x,
                width_ * 4, surface_->format->format,
                static_cast<std::uint8_t*>(surface_->pixels) + r.y * surface_->pitch +
                    r.x * surface_->format->BytesPerPixel,
                surface_->pitch);
        }
    }
    Sdl()->SDL_UpdateWindowSurfaceRects(window_, sdlRects.data(), int(sdlRects.size()));
}

void SdlHost::TakeFocusBack() {
    if (window_ && grabbed_) {
        Sdl()->SDL_RaiseWindow(window_);
        Sdl()->SDL_SetWindowInputFocus(window_);
    }
}

bool SdlHost::Translate(const void* raw, HostEvent& e) {
    const SDL_Event& ev = *static_cast<const SDL_Event*>(raw);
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
        return true;
    }
    case SDL_TEXTINPUT:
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
            TakeFocusBack();
            e.kind = HostEvent::Kind::FocusLost;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (grabbed_) {
                Sdl()->SDL_SetWindowKeyboardGrab(window_, SDL_TRUE);
                Sdl()->SDL_SetWindowMouseGrab(window_, SDL_TRUE);
            }
            e.kind = HostEvent::Kind::FocusGained;
            return true;
        case SDL_WINDOWEVENT_EXPOSED:
            if (window_) {
                Sdl()->SDL_UpdateWindowSurface(window_);
            }
            return false;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            surface_ = Sdl()->SDL_GetWindowSurface(window_);
            return false;
        default:
            return false;
        }
    default:
        return false;
    }
}

bool SdlHost::PollEvent(HostEvent& event) {
    SDL_Event ev;
    while (Sdl()->SDL_PollEvent(&ev)) {
        event = HostEvent{};
        if (Translate(&ev, event)) {
            return true;
        }
    }
    return false;
}

void SdlHost::Wait(std::uint32_t timeoutMs) {
    // Without a window manager nothing keeps the saver above a window mapped later.
    std::uint32_t now = Clock();
    if (grabbed_ && now - lastRaise_ >= 1000) {
        lastRaise_ = now;
        Sdl()->SDL_RaiseWindow(window_);
    }
    if (timeoutMs == 0xFFFFFFFF) {
        Sdl()->SDL_WaitEvent(nullptr);
    } else {
        Sdl()->SDL_WaitEventTimeout(nullptr, int(std::min<std::uint32_t>(timeoutMs, 1000)));
    }
}

void SdlHost::MovePointer(int x, int y) {
    if (window_) {
        Sdl()->SDL_WarpMouseInWindow(window_, x, y);
    }
}

void SdlHost::Grab(bool on) {
    grabbed_ = on;
    if (window_) {
        Sdl()->SDL_SetWindowKeyboardGrab(window_, on ? SDL_TRUE : SDL_FALSE);
        Sdl()->SDL_SetWindowMouseGrab(window_, on ? SDL_TRUE : SDL_FALSE);
        if (on) {
            TakeFocusBack();
        }
    }
}

Font* SdlHost::DefaultFont() {
    if (!fontTried_) {
        fontTried_ = true;
        font_ = Font::OpenDefault(10);
    }
    return font_.get();
}

win16::HostTextSize SdlHost::MeasureText(const std::string& utf8) {
    Font* f = DefaultFont();
    return f ? f->Measure(utf8) : win16::HostTextSize{int(utf8.size()) * 8, 16};
}

void SdlHost::DrawText(win16::HostPixels target, int clipX, int clipY, int clipW, int clipH, int x,
                       int y, const std::string& utf8, std::uint32_t rgb) {
    if (Font* f = DefaultFont()) {
        f->Draw(target, clipX, clipY, clipW, clipH, x, y, utf8, rgb);
    }
}

} // namespace host
