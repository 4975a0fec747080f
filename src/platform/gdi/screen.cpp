// Composition keeps each window's pixels of its own, so a dialog over the saver hides nothing.
#include "platform/gdi/screen.h"

#include "platform/system.h"
#include "platform/user/window_manager.h"

#include <algorithm>
#include <array>
#include <span>

namespace win16::screen {
namespace {

// A frame's changes are kept as they come, without merging: impacts land at random places and
// seldom overlap, and a host shows overlapping rectangles as well as disjoint ones. Past this
// many in one frame they fold into the one rectangle around them all.
constexpr std::size_t MaxRects = 1024;

struct State {
    std::array<HostRect, MaxRects> rects; // the first `count` are this frame's changes
    std::size_t count = 0;
    std::vector<HostRect> shown;   // kept between frames to spare the allocation
    std::vector<HostRect> changed; // what Changed() last returned
};

State state;

std::span<const HostRect> Rects() {
    return {state.rects.data(), state.count};
}

HostRect Union(const HostRect& a, const HostRect& b) {
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Out of line, so that a mark stays a few stores.
[[gnu::noinline, gnu::cold]] void Fold() {
    HostRect all = state.rects[0];
    for (const HostRect& r : Rects()) {
        all = Union(all, r);
    }
    state.rects[0] = all;
    state.count = 1;
}

} // namespace

void Reset() {
    state.count = 0;
    state.shown.clear();
    state.changed.clear();
}

void MarkChanged(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) {
        return;
    }
    if (state.count == MaxRects) {
        Fold();
    }
    state.rects[state.count++] = {x, y, w, h};
}

void Compose(int x, int y, int w, int h, std::uint32_t* out, int pitch) {
    for (int row = 0; row < h; ++row) {
        std::fill(out + std::size_t(row) * pitch, out + std::size_t(row) * pitch + w, 0u);
    }
    for (HWND handle : window_manager::TopLevelWindows()) {
        const Window* win = window_manager::Find(handle);
        if (!win || !win->surface) {
            continue;
        }
        int x0 = std::max(x, int(win->rect.left)), y0 = std::max(y, int(win->rect.top));
        int x1 = std::min(x + w, win->rect.left + win->surface->Width());
        int y1 = std::min(y + h, win->rect.top + win->surface->Height());
        for (int sy = y0; x1 > x0 && sy < y1; ++sy) {
            win->surface->Read(x0 - win->rect.left, sy - win->rect.top, x1 - x0,
                               out + std::size_t(sy - y) * pitch + (x0 - x));
        }
    }
}

namespace {

// The saver's screen: every window composed, in screen pixels.
class ComposedScreen final : public PixelSource {
  public:
    void Fill(const HostRect& r, std::uint32_t* out, int pitch) const override {
        Compose(r.x, r.y, r.w, r.h, out, pitch);
    }
};

// A desktop window shows only its own pixels, in the window's pixels.
class WindowPixels final : public PixelSource {
  public:
    explicit WindowPixels(const Surface& surface) : surface_(surface) {}
    void Fill(const HostRect& r, std::uint32_t* out, int pitch) const override {
        for (int y = 0; y < r.h; ++y) {
            surface_.Read(r.x, r.y + y, r.w, out + std::size_t(y) * pitch);
        }
    }

  private:
    const Surface& surface_;
};

void PresentScreen(Host& host, int screenHost) {
    const int width = host.ScreenWidth(), height = host.ScreenHeight();
    std::span<const HostRect> changed = Rects();
    if (std::all_of(changed.begin(), changed.end(), [&](const HostRect& r) {
            return r.x >= 0 && r.y >= 0 && r.x + r.w <= width && r.y + r.h <= height;
        })) {
        host.Present(screenHost, changed, ComposedScreen());
        return;
    }
    std::vector<HostRect>& shown = state.shown;
    shown.clear();
    for (HostRect r : changed) {
        int x1 = std::min(r.x + r.w, width), y1 = std::min(r.y + r.h, height);
        r.x = std::max(r.x, 0);
        r.y = std::max(r.y, 0);
        r.w = x1 - r.x;
        r.h = y1 - r.y;
        if (r.w > 0 && r.h > 0) {
            shown.push_back(r);
        }
    }
    host.Present(screenHost, shown, ComposedScreen());
}

void PresentDesktopWindow(Host& host, const Window& win) {
    if (!win.surface) {
        return;
    }
    std::vector<HostRect>& shown = state.shown;
    shown.clear();
    for (const HostRect& r : Rects()) {
        int x0 = std::max(r.x - win.rect.left, 0), y0 = std::max(r.y - win.rect.top, 0);
        int x1 = std::min(r.x + r.w - win.rect.left, win.surface->Width());
        int y1 = std::min(r.y + r.h - win.rect.top, win.surface->Height());
        if (x1 > x0 && y1 > y0) {
            shown.push_back({x0, y0, x1 - x0, y1 - y0});
        }
    }
    if (!shown.empty()) {
        host.Present(win.hostWindow, shown, WindowPixels(*win.surface));
    }
}

} // namespace

void Present() {
    Host& host = TheHost();
    if (state.count > 0) {
        if (int screenHost = window_manager::ScreenHostWindow()) {
            PresentScreen(host, screenHost);
        }
        for (HWND handle : window_manager::TopLevelWindows()) {
            const Window* win = window_manager::Find(handle);
            if (win && win->ownsHostWindow &&
                win->hostWindow != window_manager::ScreenHostWindow()) {
                PresentDesktopWindow(host, *win);
            }
        }
    }
    state.count = 0;
}

void Forget() {
    state.count = 0;
}

std::uint32_t PixelAt(int x, int y) {
    std::uint32_t p = 0;
    Compose(x, y, 1, 1, &p, 1);
    return p;
}

const std::vector<HostRect>& Changed() {
    state.changed.assign(Rects().begin(), Rects().end());
    return state.changed;
}

} // namespace win16::screen
