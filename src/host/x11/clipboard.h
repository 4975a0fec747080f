// The desktop's CLIPBOARD selection, both ways, as UTF-8 and as Latin-1 STRING.
#pragma once

#include <functional>
#include <string>
#include <xcb/xcb.h>

namespace host::x11 {

class Clipboard {
  public:
    explicit Clipboard(xcb_connection_t* connection);
    // Makes an unmapped window of its own to own and receive selections with.
    ~Clipboard();

    void Set(const std::string& utf8);
    // Takes the selection with this text.

    std::string Get(const std::function<void(xcb_generic_event_t*)>& other);
    // Asks the owner for the text and waits up to a second; events that arrive meanwhile go
    // to `other`, which takes them over. Empty when there is none.

    bool Handle(const xcb_generic_event_t* event);
    // Answers another client's request for our text, or notes that we lost the selection;
    // false for an event that is not about the selection.

  private:
    std::string Read(xcb_atom_t type);

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, utf8_ = 0, targets_ = 0, property_ = 0;
    bool owned_ = false;
    std::string text_;
};

std::string Latin1FromUtf8(const std::string& utf8);
std::string Utf8FromLatin1(const std::string& latin1);

} // namespace host::x11
