// What every way of running on the X display shares: the connection, the pixels, the keys and
// the fonts. DesktopHost, HackHost and GuardedHost each add the windows of one mode.
#pragma once

#include "host/text/font.h"
#include "host/x11/pixel_format.h"
#include "host/x11/sight.h"
#include "platform/host.h"

#include <bitset>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xcb/dpms.h>
#include <xcb/xcb.h>

namespace host {

namespace x11 {

class Keyboard;
class Presenter;

class X11Host : public win16::Host {
  public:
    ~X11Host() override;

    bool TakeResize();
    // True once after the window to draw into changed size and ended the run; the new size holds.

    bool Lost() const;
    // The connection to the X server broke.

    bool AskedToQuit() const { return quitSent_; }
    // This host told the program to end (the window went, the size changed, the server or the
    // guard went away); false when the program ended of its own accord.

    int ScreenWidth() const override { return width_; }
    int ScreenHeight() const override { return height_; }
    win16::HostRect PrimaryMonitor() const override { return primary_; }
    std::uint32_t Clock() override;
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
    // A frame wakes us and the server, which costs more than its ticks: 20 frames a second.
    int TicksPerFrame() const override { return 3; }
    void MovePointer(int x, int y) override;
    void SetCursor(win16::HostCursor) override {}
    void Grab(bool) override {}
    std::string LoginUser() override { return {}; }
    win16::HostKeyboard KeyboardState() override;
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(const std::string&) override {}
    void Beep() override;
    win16::HostVerdict JudgePassword(const std::string&) override { return {}; }
    win16::HostTextSize MeasureText(win16::HostFont font, const std::string& utf8) override;
    void DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY, int clipW,
                  int clipH, int x, int y, const std::string& utf8, std::uint32_t rgb) override;

  protected:
    struct HostWindow {
        xcb_window_t xid = 0;
        bool screen = false;
        bool ours = true; // made by us, so ours to destroy
        bool mapped = false;
        bool covered = false; // other windows hide all of it
        bool focusWanted = false;
        int askedX = 0, askedY = 0; // a desktop window's place as the program asked for it
        int width = 0, height = 0;  // a desktop window's size as the program last heard it
    };

    struct Atoms {
        xcb_atom_t protocols, deleteWindow, ping, netName, utf8, windowType, dialogType, normalType,
            pid, activeWindow, icon;
    };

    X11Host();
    bool Connect(std::string& error);
    void InternAtoms();
    bool OpenKeyboard(std::string& error);
    Keyboard* KeyboardNow();
    // The keyboard, opened on first need; null when the server has no XKB extension.
    xcb_window_t MakeTopLevel(int x, int y, int w, int h, const std::string& title, bool fixed,
                              std::uint32_t events, int minW = 0, int minH = 0);
    void SetTitleOf(xcb_window_t xid, const std::string& utf8);
    void SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                     std::uint32_t count, const void* data);
    int AddWindow(const HostWindow& w);
    // Keeps a window of the platform's; its number (never 0).
    void Key(bool pressed, xcb_keycode_t code, std::uint16_t state, int window);
    void NoteState(std::uint16_t state);
    // The modifier and group state of a pointer event, for KeyboardState.
    void Push(win16::HostEvent e);
    void PushQuit();
    int IdOf(xcb_window_t xid) const;
    HostWindow* Find(int window);
    static int HostButton(xcb_button_t detail);
    // The platform's left, right and middle button for X's 1, 3 and 2; -1 for any other.
    bool IsCloseRequest(const xcb_client_message_event_t& m) const;
    // Whether a window manager asks us to close one of our windows.

    static constexpr std::uint32_t DrawEvents = XCB_EVENT_MASK_EXPOSURE |
                                                XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                XCB_EVENT_MASK_VISIBILITY_CHANGE;
    // What a window we only draw into needs to hear.

    void WatchSight();
    // Follows the server's screen saver and, where the server has it, the monitors' power.
    void AskPower();
    // Asks how the monitors are powered, once a second while a screen window is open.
    void TakePower();
    void ReadSockets();
    // Takes whatever the server and the mode's other sockets have sent.
    void Dispatch(xcb_generic_event_t* e);
    // What every mode does with an event, then the mode's own part.
    virtual void HandleEvent(std::uint8_t type, xcb_generic_event_t* e) = 0;
    // The mode's answer to an event that is not another client's invention.
    virtual void WindowGone(int window);
    // One of our windows was destroyed, by us or by another client: the program is to end.
    void CopySeen(bool seen);
    // Whether the copy shows now; drawn again in full when it has come to show.
    xcb_window_t ShownCopy() const { return copyShown_ ? copy_ : 0; }
    // The copy to draw into as well, 0 while nothing would show it.
    virtual void CopyGone() {}
    // The screen window's copy was destroyed by another client.
    virtual void ReadMore() {}
    // Takes what arrived on the mode's other sockets, as PollEvent reads the server's.
    virtual int MoreDescriptor() const { return -1; }
    // One more descriptor to wait on, -1 for none.
    virtual void BeforeWait(std::uint32_t& timeoutMs) { (void)timeoutMs; }
    virtual bool Refit() { return true; }
    // Takes the new size of the window to draw into after a resize; false when it is gone.

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    Atoms atoms_{};
    PixelFormat format_;
    int width_ = 0, height_ = 0;
    win16::HostRect primary_;
    Fonts fonts_;
    std::unique_ptr<Presenter> presenter_;
    std::unique_ptr<Keyboard> keyboard_;
    xcb_cursor_t blank_ = 0, arrow_ = 0;
    std::map<int, HostWindow> windows_;
    int screenId_ = 0;
    xcb_window_t copy_ = 0;  // a second window that shows what the screen window shows, or 0
    bool copyShown_ = false; // and it is not hidden whole by other windows
    std::deque<win16::HostEvent> pending_;
    bool quitSent_ = false, resized_ = false, gone_ = false;
    bool presented_ = false;
    Sight sight_; // the screen saver and the monitors; the window's part is in HostWindow

  private:
    const std::vector<std::uint32_t>& Icon();

    std::vector<std::uint32_t> icon_; // _NET_WM_ICON's value
    int nextWindow_ = 1;
    std::bitset<256> keysDown_;
    std::uint16_t lastState_ = 0; // of the latest input event
    bool capsLock_ = false;
    bool keyboardTried_ = false;
    bool keyboardStale_ = false;       // the server said the layout changed
    std::uint32_t keyboardReadAt_ = 0; // when it was last read again
    bool readable_ = true;             // a socket may hold something: the last wait saw it readable
    std::uint32_t lookedAt_ = 0;       // when a wait or a read last looked at the sockets
    std::uint8_t screenSaverEvent_ = 0; // the screen-saver extension's notice, 0 without it
    bool powerManaged_ = false;         // the server has the power-management extension
    bool powerAsked_ = false;
    xcb_dpms_info_cookie_t powerCookie_{};
    std::uint32_t powerAskedAt_ = 0;
};

std::string Hex(std::uint32_t v);
// "0x1e00004", as window numbers are written.

} // namespace x11
} // namespace host
