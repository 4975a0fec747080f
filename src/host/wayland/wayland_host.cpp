// Each output's window shows a part of the terrain kept here in full; a part changed is copied
// to a buffer and damaged only when the compositor has asked for the output's next frame.
#include "host/wayland/wayland_host.h"

#include "host/text/font.h"
#include "host/wayland/damage.h"
#include "host/wayland/keyboard.h"
#include "host/wayland/pacing.h"
#include "host/wayland/shm_buffer.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <string.h>
#include <wayland-client.h>

namespace host::wayland {

using win16::HostEvent;
using win16::HostRect;

// An output, and the saver's window on it while the screen is open.
struct Output {
    WaylandHost* host = nullptr;
    std::uint32_t name = 0; // the registry's
    wl_output* output = nullptr;
    // The version bound, at most 3; Forget chooses by it how to give the output back.
    std::uint32_t version = 0;
    // Null until the compositor has offered its output manager.
    zxdg_output_v1* xdg = nullptr;
    OutputFacts facts;
    bool described = false; // the compositor has said all of it once
    // Empty while the output is undescribed or has no size; it then gets no new window.
    HostRect part;          // of the terrain
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    // A 0 here leaves that side to us, and Configured takes it from the part.
    int askedWidth = 0, askedHeight = 0; // the toplevel's latest configure
    // 0 from MakeSurface until the first configure, which Relayout takes as not yet ready to draw.
    int width = 0, height = 0;           // the window's size, in logical pixels
    // Follows facts.scale only in Configured, where the buffers of the old scale are dropped with
    // it.
    int scale = 1;                       // of its buffers
    Pacing pacing;
    // What changed since the last frame, in the window's logical pixels: as the platform
    // presented it, for the copy, and as a few boxes, for the compositor.
    std::vector<HostRect> changed;
    Damage fresh;
    std::vector<std::unique_ptr<ShmBuffer>> buffers;
    // Set while a frame callback is outstanding, and null otherwise.
    wl_callback* frame = nullptr;
};

namespace {

// For each output; once it has this many and all are busy, a frame has to wait.
constexpr int MostBuffers = 3;
// How many milliseconds old the last read may be before PollEvent reads without a sign of new
// data.
constexpr std::uint32_t LookGapMs = 100;
// The one window's id; not 0, which OpenWindow returns when it opens nothing.
constexpr int ScreenId = 1;

// The listeners only hand the events to the host, or to the output they came for.

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    static_cast<WaylandHost*>(data)->AddGlobal(registry, name, interface, version);
}
void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandHost*>(data)->RemoveGlobal(name);
}
// libwayland calls the functions by their place, so each table keeps the order of its interface's
// events.
const wl_registry_listener RegistryListener = {Global, GlobalRemove};

void Ping(void* data, xdg_wm_base*, std::uint32_t serial) {
    static_cast<WaylandHost*>(data)->Pong(serial);
}
const xdg_wm_base_listener ShellListener = {Ping};

void Geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
              std::int32_t, const char*, const char*, std::int32_t transform) {
    auto* o = static_cast<Output*>(data);
    o->facts.x = x;
    o->facts.y = y;
    o->facts.turned = transform % 2 == 1; // 90 and 270, flipped or not
}
void Mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
          std::int32_t) {
    // An output may also list modes it is not using; those are passed over.
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        auto* o = static_cast<Output*>(data);
        o->facts.modeWidth = width;
        o->facts.modeHeight = height;
    }
}
// The events before this one only store facts; this one ends the batch and has the host lay the
// outputs out.
void Done(void* data, wl_output*) {
    auto* o = static_cast<Output*>(data);
    o->host->OutputDone(*o);
}
void Scale(void* data, wl_output*, std::int32_t factor) {
    // The factor divides the mode's size and multiplies the buffers' sides, so it is held between
    // 1 and 8.
    static_cast<Output*>(data)->facts.scale = std::clamp(factor, 1, 8);
}
// libwayland ends the program when an event meets a null entry in its listener, so events without
// use get an empty function.
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener OutputListener = {Geometry, Mode,       Done,
                                           Scale,    OutputName, OutputDescription};

void LogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* o = static_cast<Output*>(data);
    // Position and size come as separate events; LogicalRect also wants a size above 0 before it
    // trusts either.
    o->facts.logicalGiven = true;
    o->facts.logicalX = x;
    o->facts.logicalY = y;
}
void LogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto* o = static_cast<Output*>(data);
    o->facts.logicalGiven = true;
    o->facts.logicalWidth = width;
    o->facts.logicalHeight = height;
}
void XdgDone(void* data, zxdg_output_v1*) {
    auto* o = static_cast<Output*>(data);
    o->host->OutputDone(*o);
}
void XdgName(void*, zxdg_output_v1*, const char*) {}
void XdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener XdgOutputListener = {LogicalPosition, LogicalSize, XdgDone, XdgName,
                                                   XdgDescription};

void SurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto* o = static_cast<Output*>(data);
    // The configure must be acknowledged before the commit that answers it, and Configured may
    // commit at once through Draw.
    xdg_surface_ack_configure(surface, serial);
    o->host->Configured(*o, o->askedWidth, o->askedHeight);
}
const xdg_surface_listener SurfaceListener = {SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                       wl_array*) {
    // Only remembered: the xdg_surface's own configure follows and closes the sequence, and
    // SurfaceConfigure then applies the size.
    auto* o = static_cast<Output*>(data);
    o->askedWidth = width;
    o->askedHeight = height;
}
void ToplevelClose(void* data, xdg_toplevel*) {
    static_cast<Output*>(data)->host->Closed();
}
void ToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener ToplevelListener = {ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                                ToplevelCapabilities};

void FrameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto* o = static_cast<Output*>(data);
    // A callback fires once. The pointer is cleared before the host is told, because Draw may
    // store the next callback in it.
    wl_callback_destroy(callback);
    o->frame = nullptr;
    o->host->FrameAsked(*o);
}
const wl_callback_listener FrameListener = {FrameDone};

void Capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<WaylandHost*>(data)->SeatCapabilities(capabilities);
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener SeatListener = {Capabilities, SeatName};

void PointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y) {
    static_cast<WaylandHost*>(data)->PointerAt(surface, wl_fixed_to_double(x),
                                               wl_fixed_to_double(y), serial, true);
}
void PointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) {}
void PointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    // Motion names no surface; it belongs to the window last entered, which the host keeps in
    // pointed_.
    static_cast<WaylandHost*>(data)->PointerAt(nullptr, wl_fixed_to_double(x),
                                               wl_fixed_to_double(y), 0, false);
}
void PointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                   std::uint32_t state) {
    static_cast<WaylandHost*>(data)->Button(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
}
void PointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void PointerAxis120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener PointerListener = {
    PointerEnter, PointerLeave,      PointerMotion,   PointerButton,       PointerAxis,
    PointerFrame, PointerAxisSource, PointerAxisStop, PointerAxisDiscrete, PointerAxis120};

void KeyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                    std::uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        // The descriptor is ours as soon as the event arrives, so one of a format not read here
        // still has to be closed.
        close(fd);
        return;
    }
    static_cast<WaylandHost*>(data)->Keymap(fd, size);
}
// Keys already down when the window takes the keyboard were pressed for another window.
void KeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void KeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    static_cast<WaylandHost*>(data)->KeyboardLeft();
}
void KeyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                 std::uint32_t state) {
    static_cast<WaylandHost*>(data)->Key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
}
void KeyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                       std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    static_cast<WaylandHost*>(data)->Modifiers(depressed, latched, locked, group);
}
// Keyboards below version 4 send no such event; KeyRepeat's defaults of 40 ms and 600 ms then
// stand.
void KeyboardRepeat(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    static_cast<WaylandHost*>(data)->RepeatRate(rate, delay);
}
const wl_keyboard_listener KeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                               KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

// An empty result is all zeros, so callers need test only w. Rectangles that merely share an edge
// give x1 == x0 and count as empty. {0, 0, 100, 100} with {80, -10, 50, 50} gives {80, 0, 20, 40}.
HostRect Intersect(const HostRect& a, const HostRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return x1 > x0 && y1 > y0 ? HostRect{x0, y0, x1 - x0, y1 - y0} : HostRect{};
}

} // namespace

WaylandHost::WaylandHost() = default;

std::unique_ptr<WaylandHost> WaylandHost::Open(std::string& error) {
    std::unique_ptr<WaylandHost> h(new WaylandHost());
    // A failed Connect may already have made some objects; returning here runs the destructor,
    // which releases them, and error holds the reason.
    if (!h->Connect(error)) {
        return nullptr;
    }
    return h;
}

bool WaylandHost::Connect(std::string& error) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string named = std::string("the Wayland display '") + (name ? name : "") + "'";
    // A socket's name without a path is in the runtime folder; libwayland would print its own
    // line without it.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (name && name[0] != '/' && (!runtime || runtime[0] != '/')) {
        error = "cannot connect to " + named + " (XDG_RUNTIME_DIR is not set)";
        return false;
    }
    // Given no name, libwayland reads WAYLAND_DISPLAY itself; the name read above serves the check
    // and the messages.
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        error = "cannot connect to " + named;
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &RegistryListener, this);
    // The globals, then what the outputs say of themselves, then xdg-output's part of it.
    for (int i = 0; i < 3; ++i) {
        // A round trip ends when the compositor has handled what was sent before it and its events
        // have been dispatched. The handlers bind and ask for more as they run, and those answers
        // are only sure to be in after the next one.
        if (wl_display_roundtrip(display_) < 0) {
            error = "lost the Wayland display while learning its outputs";
            return false;
        }
    }
    const char* missing = !compositor_ ? "wl_compositor"
                          : !shm_      ? "wl_shm"
                          : !shell_    ? "xdg_wm_base"
                                       : nullptr;
    if (missing) {
        error = std::string("the Wayland compositor offers no ") + missing;
        return false;
    }
    // OutputDone has filled layout_ during the round trips; it stays at 0 x 0 when no described
    // output has a size.
    if (layout_.width <= 0 || layout_.height <= 0) {
        error = "the Wayland compositor has no output to show the saver on";
        return false;
    }
    keys_ = std::make_unique<Keyboard>();
    fonts_.SetDpi(ForcedDpi(96));
    return true;
}

WaylandHost::~WaylandHost() {
    // Without a connection Connect made nothing. With one the registry was asked for right after,
    // so it needs no test below.
    if (!display_) {
        return;
    }
    // Windows go before the shell: xdg-shell makes it an error to destroy xdg_wm_base while
    // surfaces made from it live.
    CloseWindow(ScreenId);
    for (auto& o : outputs_) {
        Forget(*o);
    }
    outputs_.clear();
    fonts_.Close();
    if (pointer_) {
        wl_pointer_destroy(pointer_);
    }
    if (keyboard_) {
        wl_keyboard_destroy(keyboard_);
    }
    keys_.reset();
    if (seat_) {
        wl_seat_destroy(seat_);
    }
    if (outputManager_) {
        zxdg_output_manager_v1_destroy(outputManager_);
    }
    if (shell_) {
        xdg_wm_base_destroy(shell_);
    }
    if (shm_) {
        wl_shm_destroy(shm_);
    }
    if (compositor_) {
        wl_compositor_destroy(compositor_);
    }
    wl_registry_destroy(registry_);
    // The destroy requests above are only queued; they have to be sent before the connection
    // closes.
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

void WaylandHost::AddGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                            std::uint32_t version) {
    const std::string_view i = interface;
    if (i == wl_compositor_interface.name) {
        // Remembered because Draw chooses its requests by it: the buffer scale needs version 3 and
        // damage in buffer pixels needs 4.
        compositorVersion_ = std::min(version, 4u);
        compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, compositorVersion_));
    } else if (i == wl_shm_interface.name) {
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (i == xdg_wm_base_interface.name) {
        shell_ =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(shell_, &ShellListener, this);
    } else if (i == zxdg_output_manager_v1_interface.name) {
        outputManager_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        // Globals come in no fixed order. Outputs announced before the manager get their
        // xdg_output here, later ones when they are added.
        for (auto& o : outputs_) {
            WatchOutput(*o);
        }
    } else if (i == wl_seat_interface.name && !seat_) {
        // Lets RemoveGlobal recognise the seat. While one is bound, further seats are passed over.
        seatName_ = name;
        seat_ = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(seat_, &SeatListener, this);
    } else if (i == wl_output_interface.name) {
        // The listeners keep this object's address, so it is held by pointer and does not move
        // when outputs_ grows or shrinks.
        auto o = std::make_unique<Output>();
        o->host = this;
        o->name = name;
        o->version = std::min(version, 3u);
        o->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, o->version));
        wl_output_add_listener(o->output, &OutputListener, o.get());
        WatchOutput(*o);
        outputs_.push_back(std::move(o));
    }
}

void WaylandHost::WatchOutput(Output& o) {
    // Called when an output comes and when the manager comes; whichever is second does the work,
    // and the test of xdg keeps it to once.
    if (outputManager_ && !o.xdg) {
        o.xdg = zxdg_output_manager_v1_get_xdg_output(outputManager_, o.output);
        zxdg_output_v1_add_listener(o.xdg, &XdgOutputListener, &o);
    }
}

// Leaves the pointers as they are, so the Output must be erased right after, as both callers do.
void WaylandHost::Forget(Output& o) {
    if (o.xdg) {
        zxdg_output_v1_destroy(o.xdg);
    }
    // Release tells the compositor too, but exists only from version 3; destroy just drops our
    // side's object.
    if (o.version >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(o.output);
    } else {
        wl_output_destroy(o.output);
    }
}

void WaylandHost::RemoveGlobal(std::uint32_t name) {
    auto it = std::find_if(outputs_.begin(), outputs_.end(),
                           [&](const auto& o) { return o->name == name; });
    if (it != outputs_.end()) {
        Output& o = **it;
        // Cleared first, or the next pointer event would go through a pointer to an erased output.
        pointed_ = pointed_ == &o ? nullptr : pointed_;
        DropSurface(o);
        Forget(o);
        outputs_.erase(it);
        // After the erase, so that the output gone no longer counts in the terrain's box.
        Relayout();
    } else if (name == seatName_ && seat_) {
        // With no capabilities left the pointer and keyboard are destroyed, before the seat they
        // came from. A null seat_ then lets AddGlobal bind another.
        SeatCapabilities(0);
        wl_seat_destroy(seat_);
        seat_ = nullptr;
    }
}

void WaylandHost::OutputDone(Output& o) {
    o.described = true;
    Relayout();
}

// The terrain keeps its size while the screen is open: outputs that change it end the run,
// which starts again at the new size. Outputs inside it get their window at once.
void WaylandHost::Relayout() {
    std::vector<HostRect> rects;
    for (const auto& o : outputs_) {
        // An undescribed output still gets an entry, an empty one, so that the parts keep the same
        // indexes as outputs_.
        rects.push_back(o->described ? LogicalRect(o->facts) : HostRect{});
    }
    Layout next = LayOut(rects);
    // scene_ and its row length belong to layout_, so a different size may not replace layout_
    // while the screen is open. The old one stays in force until TakeResize has closed the window
    // and lays out again.
    if (screenOpen_ && (next.width != layout_.width || next.height != layout_.height)) {
        if (!resized_) {
            resized_ = true;
            PushQuit();
        }
        return;
    }
    layout_ = next;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        Output& o = *outputs_[i];
        const HostRect& part = layout_.parts[i];
        // Compared before o.part is overwritten on the line after.
        bool moved =
            part.x != o.part.x || part.y != o.part.y || part.w != o.part.w || part.h != o.part.h;
        o.part = part;
        if (!screenOpen_) {
            continue;
        }
        // An output plugged in, or first described, while the screen is open.
        if (part.w > 0 && !o.surface) {
            MakeSurface(o);
        } else if (o.surface && o.width > 0 && o.facts.scale != o.scale) {
            // A new scale needs new buffers though the window's size is the same, and Configured
            // makes room for them. The width above 0 shows that a configure has already come;
            // before that no buffer may be attached.
            Configured(o, o.askedWidth, o.askedHeight);
        } else if (moved && o.surface) {
            // The window now shows another piece of the scene, so every pixel in its buffers is
            // out of date and all of it is damaged.
            o.fresh.AddAll(o.width, o.height);
            for (auto& b : o.buffers) {
                b->StaleAll();
            }
            o.pacing.Changed();
        }
    }
    DrawDue();
}

HostRect WaylandHost::PrimaryMonitor() const {
    // LayOut leaves primary at -1 only when no output has a size.
    if (layout_.primary < 0) {
        return {0, 0, layout_.width, layout_.height};
    }
    return layout_.parts[std::size_t(layout_.primary)];
}

std::uint32_t WaylandHost::Clock() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Cut to 32 bits, the count wraps after about 49.7 days, which is why its users compare
    // differences. 2 s and 345678901 ns give 2345.
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
}

int WaylandHost::OpenWindow(const win16::HostWindowSpec& request) {
    // Only the screen can be opened, and only once at a time.
    if (!request.screen || screenOpen_) {
        return 0;
    }
    screenOpen_ = true;
    presented_ = false;
    // One value for each terrain pixel, row after row: in a terrain 1920 wide, pixel (5, 2) is at
    // 2 * 1920 + 5 = 3845.
    scene_.assign(std::size_t(layout_.width) * std::size_t(layout_.height), 0);
    for (auto& o : outputs_) {
        if (o->part.w > 0) {
            MakeSurface(*o);
        }
    }
    wl_display_flush(display_);
    return ScreenId;
}

// The window asks to be full screen on its output; it is drawn once the compositor says its
// size.
void WaylandHost::MakeSurface(Output& o) {
    o.surface = wl_compositor_create_surface(compositor_);
    o.xdgSurface = xdg_wm_base_get_xdg_surface(shell_, o.surface);
    xdg_surface_add_listener(o.xdgSurface, &SurfaceListener, &o);
    o.toplevel = xdg_surface_get_toplevel(o.xdgSurface);
    xdg_toplevel_add_listener(o.toplevel, &ToplevelListener, &o);
    xdg_toplevel_set_title(o.toplevel, "Dintels");
    xdg_toplevel_set_app_id(o.toplevel, "dintels");
    xdg_toplevel_set_fullscreen(o.toplevel, o.output);
    // A new Pacing is not configured, so Due stays false and Draw does nothing until the
    // compositor's configure arrives.
    o.pacing = Pacing();
    o.changed.clear();
    o.fresh.Clear();
    // No window has this size, so the first configure takes the path of a new size and sets the
    // opaque region.
    o.width = o.height = 0;
    // xdg-shell wants a first commit without a buffer; the compositor answers it with the
    // configure that lets drawing begin.
    wl_surface_commit(o.surface);
}

void WaylandHost::DropSurface(Output& o) {
    // A callback left alive would still run FrameDone for a window that is gone.
    if (o.frame) {
        wl_callback_destroy(o.frame);
        o.frame = nullptr;
    }
    o.buffers.clear();
    if (o.toplevel) {
        // xdg-shell asks for this order: the toplevel, then its xdg_surface, then the wl_surface
        // under them.
        xdg_toplevel_destroy(o.toplevel);
        xdg_surface_destroy(o.xdgSurface);
        wl_surface_destroy(o.surface);
    }
    // A null surface is how Changed, Draw and Relayout know an output without a window; the null
    // toplevel makes a second call do nothing.
    o.toplevel = nullptr;
    o.xdgSurface = nullptr;
    o.surface = nullptr;
}

void WaylandHost::CloseWindow(int window) {
    if (window != ScreenId || !screenOpen_) {
        return;
    }
    for (auto& o : outputs_) {
        DropSurface(*o);
    }
    pointed_ = nullptr;
    screenOpen_ = false;
    scene_ = {};
    // While greys_ is empty Present takes colour pixels, until SharedGreys is asked for again.
    greys_ = {};
    wl_display_flush(display_);
}

// A window of a new size gets new buffers, drawn whole; one the compositor leaves at 0 x 0
// takes its output's size.
void WaylandHost::Configured(Output& o, int width, int height) {
    width = width > 0 ? width : o.part.w;
    height = height > 0 ? height : o.part.h;
    if (width != o.width || height != o.height || o.facts.scale != o.scale) {
        o.width = width;
        o.height = height;
        o.scale = o.facts.scale;
        // Buffers of another size or scale cannot be used again. Those made later start wholly
        // stale, so Draw fills them from the scene.
        o.buffers.clear();
        // Tells the compositor that nothing behind the window shows through. The surface copies
        // the region, so it can be destroyed at once; it takes effect with the next commit.
        wl_region* opaque = wl_compositor_create_region(compositor_);
        wl_region_add(opaque, 0, 0, width, height);
        wl_surface_set_opaque_region(o.surface, opaque);
        wl_region_destroy(opaque);
    }
    // A configure asks for a frame of its own: the compositor waits for it.
    if (o.frame) {
        // Draw will store a new callback in o.frame; this one would be lost, and could later
        // report a frame that is no longer awaited.
        wl_callback_destroy(o.frame);
        o.frame = nullptr;
    }
    o.fresh.AddAll(o.width, o.height);
    // These three calls make Due true whatever came before, so Draw answers the configure now if a
    // first frame was presented and a buffer can be had.
    o.pacing.Configured();
    o.pacing.FrameAsked();
    o.pacing.Changed();
    Draw(o);
}

void WaylandHost::FrameAsked(Output& o) {
    // When nothing has changed Draw does nothing, but the answer is remembered: the next change
    // may be drawn without waiting.
    o.pacing.FrameAsked();
    Draw(o);
}

void WaylandHost::Closed() {
    // From now on Wait returns at once and TakeResize refuses to start the run again.
    gone_ = true;
    PushQuit();
}

void WaylandHost::Changed(const HostRect& rect) {
    for (auto& o : outputs_) {
        // A rectangle across two outputs is split. With parts 1920 wide side by side, one at x =
        // 1900 of width 40 gives the first window 20 columns from 1900 and the second 20 from 0.
        HostRect r = Intersect(rect, o->part);
        if (!o->surface || r.w == 0) {
            continue;
        }
        r.x -= o->part.x;
        r.y -= o->part.y;
        // A window the compositor does not draw keeps no endless list of changes.
        if (o->changed.size() >= ShmBuffer::MostStale) {
            // At 4096 entries the list gives way to marking each buffer wholly stale; a buffer
            // made later starts that way. The boxes in fresh stay few by themselves and are kept.
            o->changed.clear();
            for (auto& b : o->buffers) {
                b->StaleAll();
            }
        }
        o->changed.push_back(r);
        // Clipped to the window, so before the first configure, at 0 x 0, nothing is added;
        // Configured then adds the whole window.
        o->fresh.Add(r, o->width, o->height);
        o->pacing.Changed();
    }
}

void WaylandHost::Present(int window, std::span<const HostRect> rects,
                          const win16::PixelSource& source) {
    if (window != ScreenId || !screenOpen_) {
        return;
    }
    const int pitch = layout_.width;
    const HostRect whole{0, 0, layout_.width, layout_.height};
    for (const HostRect& asked : rects) {
        // The clip keeps every write below inside scene_ and greys_, whatever rectangle was asked
        // for.
        const HostRect r = Intersect(asked, whole);
        if (r.w == 0) {
            continue;
        }
        // The index of the rectangle's top-left pixel, the same in both arrays since they share
        // one row length.
        const std::size_t at = std::size_t(r.y) * std::size_t(pitch) + std::size_t(r.x);
        // Greys are tried only after SharedGreys has made room for them; a source that answers
        // false is asked for colours instead.
        if (!greys_.empty() && source.FillGrey(r, greys_.data() + at, pitch)) {
            for (int y = 0; y < r.h; ++y) {
                const std::uint8_t* from = greys_.data() + at + std::size_t(y) * pitch;
                std::uint32_t* to = scene_.data() + at + std::size_t(y) * pitch;
                for (int x = 0; x < r.w; ++x) {
                    // Puts the grey in all three colour bytes: 0x80 becomes 0x808080.
                    to[x] = std::uint32_t(from[x]) * 0x010101u;
                }
            }
        } else {
            source.Fill(r, scene_.data() + at, pitch);
        }
        Changed(r);
    }
    // An empty list is no first frame, and the windows stay undrawn.
    presented_ = presented_ || !rects.empty();
    DrawDue();
}

std::uint8_t* WaylandHost::SharedGreys(int window, int width, int height) {
    // Present reads the greys by the terrain's row length, so any other size is refused.
    if (window != ScreenId || !screenOpen_ || width != layout_.width || height != layout_.height) {
        return nullptr;
    }
    // The pointer returned holds until the next call or until CloseWindow empties the array.
    greys_.assign(std::size_t(width) * std::size_t(height), 0);
    return greys_.data();
}

void WaylandHost::Fill(int window, const HostRect& rect, std::uint32_t rgb) {
    const HostRect r = Intersect(rect, {0, 0, layout_.width, layout_.height});
    if (window != ScreenId || !screenOpen_ || r.w == 0) {
        return;
    }
    for (int y = r.y; y < r.y + r.h; ++y) {
        std::uint32_t* row = scene_.data() + std::size_t(y) * std::size_t(layout_.width);
        std::fill(row + r.x, row + r.x + r.w, rgb);
    }
    presented_ = true;
    // Only noted here; the pixels reach the windows at the next Present, Wait or reading
    // PollEvent.
    Changed(r);
}

void WaylandHost::DrawDue() {
    for (auto& o : outputs_) {
        Draw(*o);
    }
}

// A buffer the compositor has let go of is brought up to date where it is stale, and only
// this frame's changes are damaged.
void WaylandHost::Draw(Output& o) {
    // Nothing is shown before the platform's first frame: not a black screen for an instant.
    if (!o.surface || !presented_ || !o.pacing.Due()) {
        return;
    }
    // A busy buffer may still be read by the compositor, so writing to it could show a half-drawn
    // frame.
    auto free =
        std::find_if(o.buffers.begin(), o.buffers.end(), [](const auto& b) { return !b->busy; });
    ShmBuffer* b = free != o.buffers.end() ? free->get() : nullptr;
    if (!b && int(o.buffers.size()) < MostBuffers) {
        // Made only when needed, in buffer pixels: a window of 1920 x 1080 at scale 2 takes 3840 x
        // 2160.
        auto made = ShmBuffer::Make(shm_, o.width * o.scale, o.height * o.scale);
        if (!made) {
            // The changes are still listed and Due is still true, so a later call tries again.
            return;
        }
        b = made.get();
        o.buffers.push_back(std::move(made));
    }
    if (!b) {
        return; // drawn when the compositor releases one
    }
    // This frame's changes make every buffer stale there, the one drawn now included.
    for (auto& other : o.buffers) {
        other->Stale(o.changed);
    }
    // Cleared only now that each buffer holds its own copy; a buffer that sits out several frames
    // gathers the changes of them all.
    o.changed.clear();
    // The compositor's size may differ from the part's. Copying is kept to what both have, so it
    // reads only this output's piece of the scene.
    const HostRect shown = Intersect({0, 0, o.width, o.height}, {0, 0, o.part.w, o.part.h});
    // A wholly stale buffer has an empty list, so the loop below adds nothing to this copy.
    if (b->AllStale()) {
        Copy(o, *b, shown);
    }
    for (const HostRect& stale : b->StaleRects()) {
        Copy(o, *b, Intersect(stale, shown));
    }
    b->Fresh();
    wl_surface_attach(o.surface, b->Buffer(), 0, 0);
    if (compositorVersion_ >= 3) {
        wl_surface_set_buffer_scale(o.surface, o.scale);
    }
    for (const HostRect& r : o.fresh.Rects()) {
        if (compositorVersion_ >= 4) {
            const int s = o.scale;
            // Damage here counts in buffer pixels: at scale 2, {10, 20, 30, 40} becomes {20, 40,
            // 60, 80}. The older request takes the window's own units.
            wl_surface_damage_buffer(o.surface, r.x * s, r.y * s, r.w * s, r.h * s);
        } else {
            wl_surface_damage(o.surface, r.x, r.y, r.w, r.h);
        }
    }
    o.fresh.Clear();
    // Must come before the commit, since the callback belongs to the state that the commit
    // applies.
    o.frame = wl_surface_frame(o.surface);
    wl_callback_add_listener(o.frame, &FrameListener, &o);
    wl_surface_commit(o.surface);
    // Stays set until the buffer's release event, so the next frame picks another.
    b->busy = true;
    o.pacing.Drawn(Clock());
}

// Each terrain pixel becomes scale x scale of the buffer's.
void WaylandHost::Copy(const Output& o, ShmBuffer& b, const HostRect& r) {
    const int s = o.scale;
    const std::size_t stride = std::size_t(b.Width());
    for (int y = r.y; y < r.y + r.h; ++y) {
        // From the window's place to the terrain's: with the part at x = 1920 in a terrain 3840
        // wide, window pixel (10, 1) is at 3840 + 1930 = 5770.
        const std::uint32_t* from = scene_.data() +
                                    std::size_t(o.part.y + y) * std::size_t(layout_.width) +
                                    std::size_t(o.part.x + r.x);
        // At scale 2, window pixel (3, 1) starts at column 6 of buffer row 2.
        std::uint32_t* to = b.Pixels() + std::size_t(y * s) * stride + std::size_t(r.x * s);
        if (s == 1) {
            std::memcpy(to, from, std::size_t(r.w) * 4);
            continue;
        }
        for (int x = 0; x < r.w; ++x) {
            std::fill(to + x * s, to + x * s + s, from[x]);
        }
        // The first of the s rows is complete; the others are copies of it.
        for (int k = 1; k < s; ++k) {
            std::memcpy(to + std::size_t(k) * stride, to, std::size_t(r.w * s) * 4);
        }
    }
}

bool WaylandHost::Seen() {
    if (!screenOpen_) {
        return true; // no saver's screen: nothing to pause
    }
    const std::uint32_t now = Clock();
    // One window still shown is enough. A window drops out when its frame has gone unanswered for
    // more than 500 ms.
    return std::any_of(outputs_.begin(), outputs_.end(),
                       [&](const auto& o) { return o->surface && o->pacing.Shown(now); });
}

void WaylandHost::SeatCapabilities(std::uint32_t capabilities) {
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    // Each event gives the full set of capabilities, so a device is made only when newly there and
    // destroyed only when it has gone.
    if (pointer && !pointer_) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &PointerListener, this);
    } else if (!pointer && pointer_) {
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
    }
    if (keyboard && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &KeyboardListener, this);
    } else if (!keyboard && keyboard_) {
        wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
    }
}

// The pointer's place in the terrain: its place in the window of the output it is over.
void WaylandHost::PointerAt(void* surface, double x, double y, std::uint32_t serial, bool entered) {
    if (entered) {
        pointed_ = nullptr;
        for (auto& o : outputs_) {
            // The test for a surface keeps a null one in the event from matching an output without
            // a window.
            pointed_ = o->surface && o->surface == surface ? o.get() : pointed_;
        }
        if (pointed_) {
            // A null surface hides the cursor. It takes the serial of this enter, and is asked
            // again at each one.
            wl_pointer_set_cursor(pointer_, serial, nullptr, 0, 0); // no pointer over the saver
        }
    }
    if (!pointed_) {
        return;
    }
    HostEvent e;
    e.kind = HostEvent::Kind::PointerMove;
    e.window = ScreenId;
    // Kept for Button, whose event carries no position. A part at x = 1920 and a pointer at 10.7
    // in its window give 1930.
    e.x = pointerX_ = pointed_->part.x + int(x);
    e.y = pointerY_ = pointed_->part.y + int(y);
    Push(e);
}

void WaylandHost::Button(std::uint32_t button, bool pressed) {
    const int number = button == BTN_LEFT     ? 0
                       : button == BTN_RIGHT  ? 1
                       : button == BTN_MIDDLE ? 2
                                              : -1;
    // Other buttons are dropped, as are presses before a window of ours was entered.
    if (number < 0 || !pointed_) {
        return;
    }
    HostEvent e;
    e.kind = pressed ? HostEvent::Kind::ButtonDown : HostEvent::Kind::ButtonUp;
    e.window = ScreenId;
    e.button = number;
    e.x = pointerX_;
    e.y = pointerY_;
    Push(e);
}

void WaylandHost::Keymap(int fd, std::uint32_t size) {
    keys_->TakeKeymap(fd, size);
}

void WaylandHost::Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                            std::uint32_t group) {
    keys_->TakeModifiers(depressed, latched, locked, group);
}

void WaylandHost::Key(std::uint32_t key, bool pressed) {
    // A key the keymap does not repeat leaves the one held before repeating; Release stops only
    // the key now held.
    if (pressed && keys_->Repeats(key)) {
        repeat_.Press(key, Clock());
    } else if (!pressed) {
        repeat_.Release(key);
    }
    // Only a press is fed to the dead keys, so letting go of a key adds no text.
    TranslatedKey k = pressed ? keys_->Press(key) : keys_->Release(key);
    HostEvent e, t;
    bool typed = xkb::KeyEvents(k, pressed, false, ScreenId, e, t);
    Push(e);
    // The key's own event goes first and its text after it.
    if (typed) {
        Push(std::move(t));
    }
}

// The compositor sends a held key once: it is ours to type it again.
void WaylandHost::RepeatHeldKey() {
    std::uint32_t key = 0;
    if (!repeat_.Due(Clock(), key)) {
        return;
    }
    // Looked up afresh rather than kept from the first press, so a modifier changed since then
    // counts.
    TranslatedKey k = keys_->Press(key);
    HostEvent e, t;
    bool typed = xkb::KeyEvents(k, true, true, ScreenId, e, t);
    Push(e);
    if (typed) {
        Push(std::move(t));
    }
}

win16::HostKeyboard WaylandHost::KeyboardState() {
    return {keys_->CapsLock(), keys_->LayoutName()};
}

void WaylandHost::Pong(std::uint32_t serial) {
    // A compositor may take a client that leaves pings unanswered for hung.
    xdg_wm_base_pong(shell_, serial);
}

void WaylandHost::Push(HostEvent e) {
    pending_.push_back(std::move(e));
}

void WaylandHost::PushQuit() {
    // One quit for each run, even when a resize and a close both ask for it; TakeResize allows the
    // next.
    if (!quitSent_) {
        quitSent_ = true;
        HostEvent e;
        e.kind = HostEvent::Kind::Quit;
        e.window = ScreenId;
        Push(e);
    }
}

// Reads what the compositor sent, waiting up to timeoutMs (-1 without limit) for it, and
// handles it; a broken connection ends the run.
void WaylandHost::Read(int timeoutMs) {
    lookedAt_ = Clock();
    // Fails while events are still queued; they are handled without reading or waiting. Once it
    // succeeds, either the read or the cancel below must follow.
    if (wl_display_prepare_read(display_) != 0) {
        wl_display_dispatch_pending(display_); // events already queued come first
    } else {
        // Requests still queued here would leave us waiting for answers to what the compositor has
        // not seen.
        wl_display_flush(display_);
        pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
        // 0 is a timeout and -1 an interrupted or failed wait; both give the read up.
        if (poll(&fd, 1, timeoutMs) > 0) {
            wl_display_read_events(display_);
            // Stays set until a poll finds nothing, so PollEvent keeps reading while data may be
            // left.
            readable_ = true;
        } else {
            wl_display_cancel_read(display_);
            readable_ = false;
        }
        // Reading only queued the events; this runs the listeners, which fill pending_.
        wl_display_dispatch_pending(display_);
    }
    if (wl_display_get_error(display_) != 0) {
        gone_ = true;
        PushQuit();
    }
}

bool WaylandHost::PollEvent(HostEvent& event) {
    // The socket is read only when the last wait saw it readable, or when no wait has looked
    // at it for a while: between frames a read would mostly find nothing.
    if (pending_.empty() && (readable_ || Clock() - lookedAt_ >= LookGapMs)) {
        Read(0);
        // The read may have freed a buffer or brought the answer that a waiting frame needed.
        DrawDue();
    }
    if (pending_.empty()) {
        return false;
    }
    event = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

void WaylandHost::Wait(std::uint32_t timeoutMs) {
    // First, so that a repeat already due fills pending_ and the call returns without sleeping.
    RepeatHeldKey();
    if (!pending_.empty() || gone_) {
        return;
    }
    DrawDue();
    // Wakes in time for the next repeat; without a held key Until gives the largest value and the
    // caller's time stands.
    timeoutMs = std::min(timeoutMs, repeat_.Until(Clock()));
    // Waits at most 1000 ms at a time unless there is no limit: 5000 asked for returns after 1000,
    // or after 33 when a repeat is due then.
    Read(timeoutMs == 0xFFFFFFFF ? -1 : int(std::min<std::uint32_t>(timeoutMs, 1000)));
    RepeatHeldKey();
    DrawDue();
    // The commits of the last DrawDue would otherwise lie queued until the next read.
    wl_display_flush(display_);
}

bool WaylandHost::TakeResize() {
    // A closed window or a broken connection ends the run for good, even if a resize came too.
    if (!resized_ || gone_) {
        return false;
    }
    resized_ = false;
    quitSent_ = false;
    // Drops the quit that announced the resize, and input meant for the old screen.
    pending_.clear();
    // Closed before the layout is made again: while the screen is open Relayout would refuse the
    // new size.
    CloseWindow(ScreenId);
    Relayout();
    // False when no output with a size is left to start on.
    return layout_.width > 0 && layout_.height > 0;
}

bool WaylandHost::Lost() const {
    // Tells of a broken connection alone; a window closed by the compositor sets gone_ but is not
    // lost.
    return display_ && wl_display_get_error(display_) != 0;
}

win16::HostTextSize WaylandHost::MeasureText(win16::HostFont font, const std::string& utf8) {
    return fonts_.Measure(font, utf8);
}

void WaylandHost::DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY,
                           int clipW, int clipH, int x, int y, const std::string& utf8,
                           std::uint32_t rgb) {
    fonts_.Draw(font, target, clipX, clipY, clipW, clipH, x, y, utf8, rgb);
}

} // namespace host::wayland
