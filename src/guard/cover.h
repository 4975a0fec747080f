// The lock's windows over every screen, above every other window, with the keyboard and pointer
// held on the one of the screen the saver draws on. That one shows the colour the saver starts
// from until the saver draws; the others are black.
#pragma once

#include "guard/grabs.h"
#include "wire/records.h"

#include <cstdint>
#include <vector>
#include <xcb/xcb.h>

namespace guard {

class Cover {
  public:
    // Every call is harmless without a connection: it then does nothing.

    bool Connect(bool quiet = false);
    // Connects to $DISPLAY; false when the server does not answer or refuses. Quiet, it keeps
    // the server's reasons off standard error.

    bool Drawable(int& depth) const;
    // Whether the saver can draw on its screen: true colour of 16 or 32 bits a pixel.

    void Backdrop(std::uint32_t rgb);
    // The colour, 0xRRGGBB, of the saver's screen where the saver's window does not show.

    void Asks(std::uint32_t asks) { asks_ = asks; }
    // What this lock asks to open, for its mark on the roots: 0 nothing, 1 the stored password,
    // 2 the login password.

    bool AnotherLockCovers(std::uint32_t asks) const;
    // Every screen already shows a lock of ours that asks at least as much: the window its root
    // names is there, drawn, the size of the screen, and on top.

    bool BreaksGrabs() const { return grabs_.BreaksGrabs(); }
    // The keyboard's layout has keys that make the server drop every grab.

    void Disconnect();
    bool Broken() const;
    int Descriptor() const;

    void Make();
    // New covering windows on every screen, mapped on top; the input is to be taken.

    void Remove();
    // Lets go of the input and takes the windows away.

    void Grab();
    // Tries to take the keyboard and the pointer (again); another client may be holding them.

    bool Held() const { return grabs_.Held(); }
    // The input is ours: only then does the saver's window show.

    void Raise();
    void RaiseSoon();
    // Raises now, or within RaiseGapMs when it was raised just before: another client that
    // keeps raising its window over ours gets an answer, not a busy loop.
    bool RaiseWanted() const { return raiseWanted_; }
    void RaiseIfWanted(std::uint32_t now);

    void Check();
    // Asks the server whether the windows are still there, ours, mapped and whole, and makes
    // them so.

    void AdoptSaverWindow(xcb_window_t window);
    // The saver's window, if it is a child of ours; shown only while the input is held. Named
    // while there is no connection, it is looked at once there is one again. Its second
    // window, inside the window below, shows the same for a compositing manager to paint.

    xcb_generic_event_t* NextEvent() { return c_ ? xcb_poll_for_event(c_) : nullptr; }
    // The next event that has arrived, or null; the caller frees it.

    bool Handle(xcb_generic_event_t* event, wire::Record& input);
    // Answers what happened to our windows; true with a record when it was input, ours while
    // we hold the keyboard and pointer.

    void Settle();
    // Carries out the answers Handle put off until the events at hand were all taken.

    bool SaverShown() const { return Held() && saver_; }
    // The saver's window shows: input may go to it.

    bool TakeRemade();
    // True once after the saver's screen was covered anew or changed size: it must be told.

    void Sync();
    // Waits until the server has carried out what we asked, so that windows we name to the
    // saver are there when it asks for them.

    xcb_window_t Window() const { return Main().window; }
    xcb_window_t Below() const { return Main().underGone ? 0 : Main().under; }
    std::uint16_t Width() const { return Main().width; }
    std::uint16_t Height() const { return Main().height; }
    // The covering window of the saver's screen, and the window below it on the root, if any.

  private:
    // One screen's covering window.
    struct Panel {
        xcb_window_t root = 0;
        xcb_window_t parent = 0; // the composite overlay window where there is one, else root
        xcb_window_t window = 0;
        // Where the window is in the overlay, one of its colour on the root too, above the
        // desktop's windows: what a compositing manager paints into the overlay, over our
        // window too as some do, or what shows when the overlay is taken away or cut, is that.
        xcb_window_t under = 0;
        std::uint32_t fill = 0; // the covering window's own colour
        std::uint16_t width = 0, height = 0;
        bool gone = true, underGone = true;
    };

    struct Look {
        bool gone = false, there = false, mapped = false, whole = false;
    };

    Look LookAt(xcb_window_t window, xcb_window_t parent, const Panel& p) const;
    const Panel& Main() const { return panels_[main_]; }
    Panel& Main() { return panels_[main_]; }
    int PanelOf(xcb_window_t window) const;
    int PanelAt(xcb_window_t rootOrParent) const;
    int PanelUnder(xcb_window_t window) const;
    void MakePanel(Panel& p);
    void MakeUnder(Panel& p);
    void CheckUnder(Panel& p);
    void RaiseIfBelow(xcb_window_t window, xcb_query_tree_cookie_t parentTree);
    bool OnTop(xcb_window_t window, xcb_window_t parent) const;
    bool OnTop(xcb_window_t window, xcb_query_tree_cookie_t parentTree) const;
    xcb_screen_t* MainScreen() const;
    void CheckPanel(Panel& p);
    void FitToRoot(Panel& p);
    void ShowSaverWindow();
    bool IsSaverWindow(xcb_window_t window) const;
    xcb_window_t ParentOfSaverWindow(xcb_window_t window) const;
    void Unshape(xcb_window_t window, bool input = true);
    void UnshapeSoon(xcb_window_t window, bool input);
    void Mark(const Panel& p);
    bool Marked(const Panel& p) const;
    void ReadMark(xcb_window_t root, std::uint32_t value[2]) const;
    void LoseInput();
    void HandleStructure(xcb_generic_event_t* e);

    xcb_connection_t* c_ = nullptr;
    std::vector<Panel> panels_ = std::vector<Panel>(1);
    std::size_t main_ = 0;
    xcb_atom_t mark_ = 0; // the roots' property that names our windows
    xcb_atom_t opacity_ = 0;
    std::uint32_t asks_ = 0;
    std::uint32_t backdrop_ = 0;
    bool overlay_ = false;
    xcb_cursor_t blank_ = 0;
    xcb_window_t saver_ = 0;
    xcb_window_t mirror_ = 0; // the saver's window inside the window below
    struct Cut {
        xcb_window_t window;
        bool input;
    };
    std::vector<Cut> cuts_;    // windows shaped by another client, to be made whole
    bool markChanged_ = false; // a root's mark was written or taken away
    xcb_window_t wanted_ = 0;  // the saver's window as it last named it, not yet adopted
    Grabs grabs_;
    bool remade_ = false;
    std::uint8_t shapeEvents_ = 0; // the SHAPE extension's first event, 0 without it
    bool raiseWanted_ = false;
    std::uint32_t lastRaise_ = 0;
};

constexpr std::uint32_t RaiseGapMs = 20;

} // namespace guard
