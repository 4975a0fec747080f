// The real display on XCB: desktop windows for the settings, one window to draw into for the
// hack modes, and the saver's screen inside the lock guard's covering window.
#pragma once

#include "host/x11/guard_link.h"
#include "host/x11/pixel_format.h"
#include "platform/host.h"

#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace host {

class Font;

namespace x11 {

class Clipboard;
class Keyboard;
class Presenter;

// The window a hack draws into instead of a screen of its own.
struct HackTarget {
    enum class Kind { Foreign, Own };
    Kind kind = Kind::Foreign;
    std::uint32_t window = 0;       // Foreign: the X window; 0 for $XSCREENSAVER_WINDOW, else root
    int width = 1280, height = 720; // Own: its size
};

class X11Host final : public win16::Host {
  public:
    static std::unique_ptr<X11Host> OpenDesktop(std::string& error);
    // Connects for ordinary windows with the window manager's title bars.

    static std::unique_ptr<X11Host> OpenHack(const HackTarget& target, std::string& error);
    // Connects and takes the window to draw into; null with a reason when it is not there.

    static std::unique_ptr<X11Host> OpenGuarded(int socket, guard::Record& settings,
                                                std::string& error);
    // Connects as the saver under the lock's guard, whose records arrive on `socket`; the
    // guard's first record, the settings it read when the lock began, goes to `settings`.

    ~X11Host() override;

    bool TakeResize();
    // True once after the window to draw into changed size and ended the run; the new size holds.

    bool Lost() const;
    // The connection to the X server broke.

    int ScreenWidth() const override { return width_; }
    int ScreenHeight() const override { return height_; }
    win16::HostRect PrimaryMonitor() const override { return primary_; }
    std::uint32_t Clock() override;
    int OpenWindow(const win16::HostWindowSpec& request) override;
    void CloseWindow(int window) override;
    void SetTitle(int window, const std::string& utf8) override;
    void FocusWindow(int window) override;
    void Present(int window, std::span<const win16::HostRect> rects,
                 const win16::PixelSource& source) override;
    bool PollEvent(win16::HostEvent& event) override;
    void Wait(std::uint32_t timeoutMs) override;
    void MovePointer(int x, int y) override;
    void SetCursor(win16::HostCursor cursor) override;
    void Grab(bool) override {}
    void ReleaseScreen() override;
    std::string ClipboardText() override;
    void SetClipboardText(const std::string& utf8) override;
    void Beep() override;
    win16::HostTextSize MeasureText(win16::HostFont font, const std::string& utf8) override;
    void DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY, int clipW,
                  int clipH, int x, int y, const std::string& utf8, std::uint32_t rgb) override;

  private:
    enum class Mode { Desktop, Hack, Guarded };

    struct HostWindow {
        xcb_window_t xid = 0;
        bool screen = false;
        bool ours = true; // made by us, so ours to destroy
        bool mapped = false;
        bool focusWanted = false;
        int askedX = 0, askedY = 0; // a desktop window's place as the program asked for it
    };

    struct Atoms {
        xcb_atom_t protocols, deleteWindow, ping, netName, utf8, windowType, dialogType, pid,
            activeWindow, icon;
    };

    explicit X11Host(Mode mode);
    win16::HostRect PlaceDesktopWindow(const win16::HostWindowSpec& request) const;
    bool Connect(std::string& error);
    bool OpenKeyboard(std::string& error);
    Keyboard* KeyboardNow();
    // The keyboard, opened on first need; null when the server has no XKB extension.
    xcb_atom_t Intern(const char* name);
    bool TakeHackWindow(const HackTarget& target, std::string& error);
    xcb_window_t MakeTopLevel(int x, int y, int w, int h, const std::string& title, bool fixed);
    bool MakeScreenWindow();
    void SetTitleOf(xcb_window_t xid, const std::string& utf8);
    void Dispatch(xcb_generic_event_t* e);
    void DispatchRecord(const guard::Record& r);
    void Key(bool pressed, xcb_keycode_t code, std::uint16_t state, int window);
    void Push(win16::HostEvent e);
    void PushQuit();
    int IdOf(xcb_window_t xid) const;
    HostWindow* Find(int window);
    Font* FontOf(win16::HostFont font);

    Mode mode_;
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    Atoms atoms_{};
    PixelFormat format_;
    int width_ = 0, height_ = 0;
    win16::HostRect primary_;
    int dpi_ = 96;
    std::unique_ptr<Presenter> presenter_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Clipboard> clipboard_;
    xcb_cursor_t blank_ = 0, arrow_ = 0;
    std::vector<std::uint32_t> icon_; // _NET_WM_ICON's value
    win16::HostCursor cursor_ = win16::HostCursor::None;
    std::map<int, HostWindow> windows_;
    int nextWindow_ = 1;
    int screenId_ = 0;
    std::deque<win16::HostEvent> pending_;
    std::bitset<256> keysDown_;
    bool quitSent_ = false, resized_ = false, gone_ = false;
    bool keyboardTried_ = false, presented_ = false;
    bool readable_ = true; // a socket may hold something: the last wait saw it readable

    // Hack modes: the one window there is.
    xcb_window_t target_ = 0;
    bool ownTarget_ = false;

    // Under the guard.
    std::optional<GuardLink> link_;
    xcb_window_t parent_ = 0;

    std::unique_ptr<Font> fonts_[2];
    bool fontsTried_[2] = {false, false};
};

} // namespace x11
} // namespace host
