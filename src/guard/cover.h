// The lock's black window over the whole screen, and the keyboard and pointer held on it.
#pragma once

#include "wire/records.h"

#include <cstdint>
#include <xcb/xcb.h>

namespace guard {

class Cover {
  public:
    // Every call is harmless without a connection: it then does nothing.

    bool Connect(bool quiet = false);
    // Connects to $DISPLAY; false when the server does not answer or refuses. Quiet, it keeps
    // the server's reasons off standard error.

    bool Drawable(int& depth) const;
    // Whether the saver can draw on the display: true colour of 16 or 32 bits a pixel.

    void Disconnect();
    bool Broken() const;
    int Descriptor() const;

    void Make();
    // A new covering window the size of the root, mapped on top; the input is to be taken.

    void Remove();
    // Lets go of the input and takes the window away.

    void Grab();
    // Tries to take the keyboard and the pointer (again); another client may be holding them.

    bool Held() const { return keyboard_ && pointer_; }
    // Both are ours: only then does anything but black show.

    void Raise();
    void RaiseSoon();
    // Raises now, or within RaiseGapMs when it was raised just before: another client that
    // keeps raising its window over ours gets an answer, not a busy loop.
    bool RaiseWanted() const { return raiseWanted_; }
    void RaiseIfWanted(std::uint32_t now);

    void Check();
    // Asks the server whether the window is still there, ours, mapped and whole, and makes it so.

    void AdoptSaverWindow(xcb_window_t window);
    // The saver's window, if it is a child of ours; shown only while the input is held. Named
    // while there is no connection, it is looked at once there is one again.

    xcb_generic_event_t* NextEvent() { return c_ ? xcb_poll_for_event(c_) : nullptr; }
    // The next event that has arrived, or null; the caller frees it.

    bool Handle(xcb_generic_event_t* event, wire::Record& input);
    // Answers what happened to our windows; true with a record when it was input, ours while
    // we hold the keyboard and pointer.

    bool SaverShown() const { return Held() && saver_; }
    // The saver's window shows: input may go to it.

    bool TakeRemade();
    // True once after the window was made anew or changed size: the saver must be told.

    xcb_window_t Window() const { return window_; }
    std::uint16_t Width() const { return width_; }
    std::uint16_t Height() const { return height_; }

  private:
    void ShowSaverWindow();
    void Unshape(xcb_window_t window);
    void FitToRoot();
    bool Whole(int x, int y, int w, int h) const;
    void LoseInput();

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint32_t black_ = 0;
    xcb_cursor_t blank_ = 0;
    xcb_window_t window_ = 0;
    xcb_window_t saver_ = 0;
    xcb_window_t wanted_ = 0; // the saver's window as it last named it, not yet adopted
    std::uint16_t width_ = 0, height_ = 0;
    bool keyboard_ = false, pointer_ = false;
    bool gone_ = true;
    bool remade_ = false;
    std::uint8_t shapeEvents_ = 0; // the SHAPE extension's first event, 0 without it
    bool raiseWanted_ = false;
    std::uint32_t lastRaise_ = 0;
};

constexpr std::uint32_t RaiseGapMs = 20;

} // namespace guard
