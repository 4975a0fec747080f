// The saver's screen on a Wayland compositor: a full-screen window on every output, each
// showing its part of one terrain that spans the outputs' layout, drawn only when the
// compositor asks for a frame.
#pragma once

#include "host/text/font.h"
#include "host/wayland/key_repeat.h"
#include "host/wayland/layout.h"
#include "platform/host.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_keyboard;
struct xdg_wm_base;
struct zxdg_output_manager_v1;

namespace host {

namespace wayland {

class Keyboard;
class ShmBuffer;
struct Output;

class WaylandHost final : public win16::Host {
  public:
    static std::unique_ptr<WaylandHost> Open(std::string& error);
    // Connects to $WAYLAND_DISPLAY and learns its outputs; null with a reason when there is no
    // compositor, it lacks what the saver needs, or it has no output.

    ~WaylandHost() override;

    bool TakeResize();
    // True once after outputs came or went and changed the terrain's size, which ended the run;
    // the new size holds.

    bool Lost() const;
    // The connection to the compositor broke.

    int ScreenWidth() const override { return layout_.width; }
    int ScreenHeight() const override { return layout_.height; }
    win16::HostRect PrimaryMonitor() const override;
    std::uint32_t Clock() override;
    int OpenWindow(const win16::HostWindowSpec& request) override;
    // Only the saver's screen: desktop windows are X's.
    void CloseWindow(int window) override;
    void SetTitle(int, const std::string&) override {}
    void FocusWindow(int) override {}
    void Present(int window, std::span<const win16::HostRect> rects,
                 const win16::PixelSource& source) override;
    std::uint8_t* SharedGreys(int window, int width, int height) override;
    void Fill(int window, const win16::HostRect& rect, std::uint32_t rgb) override;
    bool PollEvent(win16::HostEvent& event) override;
    void Wait(std::uint32_t timeoutMs) override;
    bool Seen() override;
    // As on X: a frame carries three ticks, 20 frames a second.
    int TicksPerFrame() const override { return 3; }
    void MovePointer(int, int) override {} // a Wayland client cannot move the pointer
    void SetCursor(win16::HostCursor) override {}
    void Grab(bool) override {} // a full-screen window has the keyboard while it is in front
    win16::HostVerdict JudgePassword(const std::string&) override { return {}; }
    std::string LoginUser() override { return {}; }
    win16::HostKeyboard KeyboardState() override;
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(const std::string&) override {}
    void Beep() override {}
    win16::HostTextSize MeasureText(win16::HostFont font, const std::string& utf8) override;
    void DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY, int clipW,
                  int clipH, int x, int y, const std::string& utf8, std::uint32_t rgb) override;

    // What the compositor's events call; not for the platform.
    void AddGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version);
    void RemoveGlobal(std::uint32_t name);
    void OutputDone(Output& o);
    void Configured(Output& o, int width, int height);
    void FrameAsked(Output& o);
    void Closed();
    void SeatCapabilities(std::uint32_t capabilities);
    void PointerAt(void* surface, double x, double y, std::uint32_t serial, bool entered);
    void Button(std::uint32_t button, bool pressed);
    void Keymap(int fd, std::uint32_t size);
    void Key(std::uint32_t key, bool pressed);
    void RepeatRate(std::int32_t perSecond, std::int32_t delayMs) {
        repeat_.SetRate(perSecond, delayMs);
    }
    void KeyboardLeft() { repeat_.Stop(); }
    void Modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                   std::uint32_t group);
    void Pong(std::uint32_t serial);

  private:
    void RepeatHeldKey();
    WaylandHost();
    bool Connect(std::string& error);
    void Relayout();
    void WatchOutput(Output& o);
    void Forget(Output& o);
    // Lets go of an output's objects.
    void MakeSurface(Output& o);
    void DropSurface(Output& o);
    void Changed(const win16::HostRect& rect);
    // A rectangle of the terrain changed: every output that shows part of it is to draw it.
    void DrawDue();
    void Draw(Output& o);
    void Copy(const Output& o, ShmBuffer& buffer, const win16::HostRect& rect);
    // Brings a rectangle of the window's buffer up to date from the terrain.
    void Push(win16::HostEvent e);
    void PushQuit();
    void Read(int timeoutMs);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    std::uint32_t compositorVersion_ = 0;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* shell_ = nullptr;
    zxdg_output_manager_v1* outputManager_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatName_ = 0;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    std::unique_ptr<Keyboard> keys_;
    KeyRepeat repeat_;
    std::vector<std::unique_ptr<Output>> outputs_;
    Layout layout_;
    Output* pointed_ = nullptr;       // the output whose surface the pointer is over
    int pointerX_ = 0, pointerY_ = 0; // where it is, in the terrain
    bool screenOpen_ = false;
    bool presented_ = false;           // the platform has shown the screen's first frame
    std::vector<std::uint32_t> scene_; // the terrain's pixels, as the platform presented them
    std::vector<std::uint8_t> greys_;  // lent to the platform for the screen's greys
    std::deque<win16::HostEvent> pending_;
    bool quitSent_ = false, resized_ = false, gone_ = false;
    bool readable_ = true;       // the socket may hold something: the last wait saw it readable
    std::uint32_t lookedAt_ = 0; // when a wait or a read last looked at the socket
    Fonts fonts_;
};

} // namespace wayland
} // namespace host
