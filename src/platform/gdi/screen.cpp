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
// Large fills of one colour are kept apart, in their place among the changes, for the host to
// show as one colour; so is any large change over a window of one colour. Small ones, and
// fills past this many in a frame, go as pixels.
constexpr std::size_t MaxFills = 16;
constexpr long SolidArea = 64 * 64;

struct Fill {
    std::size_t before = 0; // its place: just before rects[before]
    HostRect rect;
    std::uint32_t rgb = 0;
    HWND top = 0; // the top-level window whose surface it filled
};

// A visible top-level window with pixels, where it lies on the screen.
struct Layer {
    HWND handle = 0;
    const Surface* surface = nullptr;
    HostRect rect;
};

struct State {
    std::array<HostRect, MaxRects> rects; // the first `count` are this frame's changes
    std::size_t count = 0;
    std::array<Fill, MaxFills> fills; // the first `fillCount`, in the order they came
    std::size_t fillCount = 0;
    std::vector<HostRect> shown;   // kept between frames to spare the allocation
    std::vector<HostRect> changed; // what Changed() last returned
    std::vector<Layer> layers;     // the windows as they were at this generation of them
    unsigned layersGeneration = 0;
};

State state;

std::span<const HostRect> Rects() {
    return {state.rects.data(), state.count};
}

std::span<const Fill> Fills() {
    return {state.fills.data(), state.fillCount};
}

HostRect Union(const HostRect& a, const HostRect& b) {
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool Meets(const HostRect& a, const HostRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool Holds(const HostRect& outer, const HostRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Out of line, so that a mark stays a few stores. Fills fold in too: the one rectangle is shown
// as the windows hold it now.
[[gnu::noinline, gnu::cold]] void Fold() {
    HostRect all = state.rects[0];
    for (const HostRect& r : Rects()) {
        all = Union(all, r);
    }
    for (const Fill& f : Fills()) {
        all = Union(all, f.rect);
    }
    state.rects[0] = all;
    state.count = 1;
    state.fillCount = 0;
}

// The windows that make up the screen, bottom first; found again only when windows change.
const std::vector<Layer>& Layers() {
    std::vector<Layer>& layers = state.layers;
    if (state.layersGeneration == window_manager::Generation()) {
        return layers;
    }
    state.layersGeneration = window_manager::Generation();
    layers.clear();
    for (HWND handle : window_manager::TopLevelWindows()) {
        const Window* win = window_manager::Find(handle);
        if (win && win->surface) {
            layers.push_back(
                {handle,
                 win->surface.get(),
                 {win->rect.left, win->rect.top, win->surface->Width(), win->surface->Height()}});
        }
    }
    return layers;
}

void ComposeLayers(std::span<const Layer> layers, const HostRect& r, std::uint32_t* out,
                   int pitch) {
    for (int row = 0; row < r.h; ++row) {
        std::fill(out + std::size_t(row) * pitch, out + std::size_t(row) * pitch + r.w, 0u);
    }
    for (const Layer& layer : layers) {
        const HostRect& l = layer.rect;
        int x0 = std::max(r.x, l.x), y0 = std::max(r.y, l.y);
        int x1 = std::min(r.x + r.w, l.x + l.w), y1 = std::min(r.y + r.h, l.y + l.h);
        for (int sy = y0; x1 > x0 && sy < y1; ++sy) {
            layer.surface->Read(x0 - l.x, sy - l.y, x1 - x0,
                                out + std::size_t(sy - r.y) * pitch + (x0 - r.x));
        }
    }
}

// Grey levels of composed pixels, row by row; false at the first pixel that is no grey.
bool ComposeGreys(std::span<const Layer> layers, const HostRect& r, std::uint8_t* out, int pitch,
                  std::vector<std::uint32_t>& row) {
    row.resize(std::size_t(r.w));
    for (int y = 0; y < r.h; ++y, out += pitch) {
        ComposeLayers(layers, {r.x, r.y + y, r.w, 1}, row.data(), r.w);
        for (int x = 0; x < r.w; ++x) {
            const std::uint32_t level = row[std::size_t(x)] & 0xFF;
            if (row[std::size_t(x)] != level * 0x010101u) {
                return false;
            }
            out[x] = std::uint8_t(level);
        }
    }
    return true;
}

// The saver's screen: every window composed, in screen pixels.
class ComposedScreen final : public PixelSource {
  public:
    // What the surfaces hold lands before the host reads any of it.
    explicit ComposedScreen(std::span<const Layer> layers) : layers_(layers) {
        for (const Layer& l : layers_) {
            l.surface->StorePending();
        }
        if (!layers_.empty() && layers_.back().surface->SharedGreys()) {
            shared_ = &layers_.back();
        }
    }
    void Fill(const HostRect& r, std::uint32_t* out, int pitch) const override {
        ComposeLayers(layers_, r, out, pitch);
    }
    // Nearly every rectangle lies on the topmost window alone, whose greys the host shows from
    // where they are. Otherwise, greys are read straight from the one window holding it, or
    // composed; but where a window's greys are shared, no other window's pixels may go.
    bool FillGrey(const HostRect& r, std::uint8_t* out, int pitch) const override {
        if (shared_ && Holds(shared_->rect, r) && pitch == shared_->rect.w &&
            out == shared_->surface->SharedGreys() + std::size_t(r.y - shared_->rect.y) * pitch +
                       std::size_t(r.x - shared_->rect.x)) {
            return true;
        }
        auto top = std::find_if(layers_.rbegin(), layers_.rend(),
                                [&](const Layer& l) { return Meets(l.rect, r); });
        const bool sharedOut = std::any_of(layers_.begin(), layers_.end(), [&](const Layer& l) {
            return l.surface->SharesGreys(out);
        });
        if (top != layers_.rend() && Holds(top->rect, r) &&
            (!sharedOut || top->surface->SharesGreys(out))) {
            for (int y = 0; y < r.h; ++y, out += pitch) {
                if (!top->surface->ReadGrey(r.x - top->rect.x, r.y + y - top->rect.y, r.w, out)) {
                    return false;
                }
            }
            return true;
        }
        return !sharedOut && ComposeGreys(layers_, r, out, pitch, row_);
    }

  private:
    std::span<const Layer> layers_;
    const Layer* shared_ = nullptr; // the topmost window, when the host shows its greys as kept
    mutable std::vector<std::uint32_t> row_;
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
    bool FillGrey(const HostRect& r, std::uint8_t* out, int pitch) const override {
        for (int y = 0; y < r.h; ++y) {
            if (!surface_.ReadGrey(r.x, r.y + y, r.w, out + std::size_t(y) * pitch)) {
                return false;
            }
        }
        return true;
    }

  private:
    const Surface& surface_;
};

HostRect ClippedToScreen(HostRect r, int width, int height) {
    int x1 = std::min(r.x + r.w, width), y1 = std::min(r.y + r.h, height);
    r.x = std::max(r.x, 0);
    r.y = std::max(r.y, 0);
    r.w = std::max(x1 - r.x, 0);
    r.h = std::max(y1 - r.y, 0);
    return r;
}

// A fill still shows as its one colour where no window above its own reaches into it.
bool ShowsAsFilled(const Fill& fill, std::span<const Layer> layers) {
    auto own = std::find_if(layers.begin(), layers.end(),
                            [&](const Layer& l) { return l.handle == fill.top; });
    return own != layers.end() && std::none_of(own + 1, layers.end(), [&](const Layer& l) {
               return Meets(l.rect, fill.rect);
           });
}

// Whether the screen shows one colour over the rectangle now: the topmost window reaching into
// it covers all of it with a surface of one colour, or no window reaches into it at all.
bool SolidColor(const HostRect& r, std::span<const Layer> layers, std::uint32_t& rgb) {
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (Meets(it->rect, r)) {
            return Holds(it->rect, r) && it->surface->Uniform(rgb);
        }
    }
    rgb = 0;
    return true;
}

// A change that a later fill covers whole is shown by that fill, or by what comes after it.
bool CoveredByLaterFill(std::size_t index, const HostRect& r) {
    return std::any_of(Fills().begin(), Fills().end(),
                       [&](const Fill& f) { return f.before > index && Holds(f.rect, r); });
}

// Whether some change may show one colour: a window is of one colour, or some of the screen
// lies under no window at all.
bool MaySeeOneColour(std::span<const Layer> layers, int width, int height) {
    std::uint32_t rgb = 0;
    return std::any_of(layers.begin(), layers.end(),
                       [&](const Layer& l) { return l.surface->Uniform(rgb); }) ||
           std::none_of(layers.begin(), layers.end(), [&](const Layer& l) {
               return Holds(l.rect, {0, 0, width, height});
           });
}

// Nearly every frame: changes inside the screen, none of them to show as one colour. They go
// as they were noted.
bool GoesAsNoted(std::span<const Layer> layers, int width, int height) {
    if (state.fillCount != 0) {
        return false;
    }
    const bool small = MaySeeOneColour(layers, width, height);
    return std::all_of(Rects().begin(), Rects().end(), [&](const HostRect& r) {
        return r.x >= 0 && r.y >= 0 && r.x + r.w <= width && r.y + r.h <= height &&
               (!small || long(r.w) * r.h < SolidArea);
    });
}

// The frame in order, as runs of composed rectangles between the rectangles of one colour.
void PresentScreen(Host& host, int screenHost) {
    const int width = host.ScreenWidth(), height = host.ScreenHeight();
    const std::vector<Layer>& layers = Layers();
    const ComposedScreen source(layers);
    if (GoesAsNoted(layers, width, height)) {
        host.Present(screenHost, Rects(), source);
        return;
    }
    std::vector<HostRect>& run = state.shown;
    run.clear();
    auto flush = [&] {
        if (!run.empty()) {
            host.Present(screenHost, run, source);
            run.clear();
        }
    };
    auto solid = [&](const HostRect& r, std::uint32_t rgb) {
        flush();
        host.Fill(screenHost, r, rgb);
    };
    std::size_t nextFill = 0;
    for (std::size_t i = 0; i <= state.count; ++i) {
        for (; nextFill < state.fillCount && state.fills[nextFill].before == i; ++nextFill) {
            const Fill& f = state.fills[nextFill];
            HostRect r = ClippedToScreen(f.rect, width, height);
            if (r.w > 0 && r.h > 0 && ShowsAsFilled(f, layers)) {
                solid(r, f.rgb);
            } else if (r.w > 0 && r.h > 0) {
                run.push_back(r);
            }
        }
        if (i == state.count) {
            break;
        }
        HostRect r = ClippedToScreen(state.rects[i], width, height);
        std::uint32_t rgb = 0;
        if (r.w <= 0 || r.h <= 0 || (state.fillCount && CoveredByLaterFill(i, r))) {
            continue;
        }
        if (long(r.w) * r.h >= SolidArea && SolidColor(r, layers, rgb)) {
            solid(r, rgb);
        } else {
            run.push_back(r);
        }
    }
    flush();
}

void PresentDesktopWindow(Host& host, const Window& win) {
    if (!win.surface) {
        return;
    }
    std::vector<HostRect>& shown = state.shown;
    shown.clear();
    for (const HostRect& r : Changed()) {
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

void Reset() {
    state = State{};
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

void MarkFilled(HWND top, int x, int y, int w, int h, std::uint32_t rgb) {
    if (w <= 0 || h <= 0) {
        return;
    }
    if (long(w) * h < SolidArea || state.fillCount == MaxFills) {
        MarkChanged(x, y, w, h);
        return;
    }
    state.fills[state.fillCount++] = {state.count, {x, y, w, h}, rgb, top};
}

void Compose(int x, int y, int w, int h, std::uint32_t* out, int pitch) {
    ComposeLayers(Layers(), {x, y, w, h}, out, pitch);
}

void Present() {
    Host& host = TheHost();
    if (state.count > 0 || state.fillCount > 0) {
        if (int screenHost = window_manager::ScreenHostWindow()) {
            PresentScreen(host, screenHost);
        }
        for (const Layer& layer : Layers()) {
            const Window* win = window_manager::Find(layer.handle);
            if (win && win->ownsHostWindow &&
                win->hostWindow != window_manager::ScreenHostWindow()) {
                PresentDesktopWindow(host, *win);
            }
        }
    }
    Forget();
}

void Forget() {
    state.count = 0;
    state.fillCount = 0;
}

std::uint32_t PixelAt(int x, int y) {
    std::uint32_t p = 0;
    Compose(x, y, 1, 1, &p, 1);
    return p;
}

const std::vector<HostRect>& Changed() {
    std::vector<HostRect>& out = state.changed;
    out.clear();
    std::size_t nextFill = 0;
    for (std::size_t i = 0; i <= state.count; ++i) {
        for (; nextFill < state.fillCount && state.fills[nextFill].before == i; ++nextFill) {
            out.push_back(state.fills[nextFill].rect);
        }
        if (i < state.count) {
            out.push_back(state.rects[i]);
        }
    }
    return out;
}

} // namespace win16::screen
