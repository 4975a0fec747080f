// The keyboard and the pointer held on the lock's window: the core devices, every other master
// device a client may have made, and the keyboard focus, each taken back when it slips.
#pragma once

#include "wire/records.h"

#include <cstdint>
#include <xcb/xcb.h>

namespace guard {

class Grabs {
  public:
    void Connected(xcb_connection_t* c, xcb_window_t root);
    // Learns what the server offers (XInput 2) and watches for new input devices.

    bool Take(xcb_window_t window);
    // Holds every master keyboard and pointer on the window and gives it the focus; true when
    // all of them are ours. Another client may be holding some.

    void Focus(xcb_window_t window);
    // Gives the window the keyboard focus, with no window to fall back to, unless it has it.

    void TakeFocus(xcb_window_t window);
    // The same without asking first, for when the focus is known to have gone.

    void Release();
    // Lets go of all of them.

    bool Held() const { return held_; }
    void Lost() { held_ = false; }

    bool Handle(const xcb_generic_event_t* e, wire::Record& input, bool& retake);
    // An XInput 2 event: true with a record for input from a master device other than the
    // core ones; `retake` when the devices changed and everything must be taken again.

    bool BreaksGrabs() const;
    // The keyboard's layout has keys that make the server drop every grab.

  private:
    bool TakeCore(xcb_window_t window);
    bool TakeOthers(xcb_window_t window);

    xcb_connection_t* c_ = nullptr;
    std::uint8_t xi_ = 0; // XInput 2's opcode, 0 without it
    bool held_ = false;
};

} // namespace guard
