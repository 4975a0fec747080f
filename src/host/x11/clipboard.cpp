// Selections are asked for and answered in full at once; texts past 64 KB are not offered.
#include "host/x11/clipboard.h"

#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <vector>

namespace host::x11 {
namespace {

// In bytes. It bounds both the text we hand out and the amount read from another client.
constexpr std::uint32_t Longest = 65536;

// Waits for the server's answer. The name is created when no client has used it yet; a failed
// request gives XCB_ATOM_NONE.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::char_traits<char>::length(name)), name),
        nullptr);
    xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

} // namespace

std::string Latin1FromUtf8(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += char(b);
        } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size() && b <= 0xC3) {
            out += char(((b & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else if ((b & 0xC0) != 0x80) {
            out += '?';
        }
    }
    return out;
}

// Bytes from 0x80 up become two: 0xE9 gives C3 A9. Nothing can fail, as Latin-1 values are the
// first 256 code points.
std::string Utf8FromLatin1(const std::string& latin1) {
    std::string out;
    for (unsigned char b : latin1) {
        if (b < 0x80) {
            out += char(b);
        } else {
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

Clipboard::Clipboard(xcb_connection_t* connection) : connection_(connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    window_ = xcb_generate_id(connection_);
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An input-only window must have depth 0 and no border. It is never mapped; it serves as an
    // address for selections and as the place where their data arrives.
    xcb_create_window(connection_, 0, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    clipboard_ = Intern(connection_, "CLIPBOARD");
    utf8_ = Intern(connection_, "UTF8_STRING");
    targets_ = Intern(connection_, "TARGETS");
    property_ = Intern(connection_, "DINTELS_SELECTION");
}

Clipboard::~Clipboard() {
    // Needs a connection that is still open. Destroying the window also gives up a selection it
    // owns.
    xcb_destroy_window(connection_, window_);
}

// The server holds no text, only the name of the owner. The text is kept here for as long as we
// own the selection, and Handle gives it out on request.
void Clipboard::Set(const std::string& utf8) {
    text_ = utf8;
    owned_ = true;
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

std::string Clipboard::Read(xcb_atom_t type) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 1, window_, property_, type, 0, Longest / 4),
        nullptr);
    std::string out;
    // An owner may answer with another type or format than the one asked for; that yields an empty
    // text.
    if (r && r->type == type && r->format == 8) {
        out.assign(static_cast<const char*>(xcb_get_property_value(r)),
                   std::size_t(xcb_get_property_value_length(r)));
    }
    std::free(r);
    return type == utf8_ ? out : Utf8FromLatin1(out);
}

std::string Clipboard::Get(const std::function<void(xcb_generic_event_t*)>& other) {
    // Our own text needs no trip through the server, and no request to ourselves that would have
    // to be answered while we wait.
    if (owned_) {
        return text_;
    }
    using Clock = std::chrono::steady_clock;
    // UTF-8 first, as it loses nothing, then Latin-1 for owners that refuse it. Each type has a
    // second of its own; silence ends the whole attempt, and only a refusal leads on to the next
    // type.
    for (xcb_atom_t type : {utf8_, xcb_atom_t(XCB_ATOM_STRING)}) {
        xcb_convert_selection(connection_, window_, clipboard_, type, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        auto deadline = Clock::now() + std::chrono::seconds(1);
        for (;;) {
            // Events xcb has already read from the socket do not wake poll(), so its queue is
            // emptied before each wait.
            xcb_generic_event_t* e = xcb_poll_for_event(connection_);
            if (!e) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0 || xcb_connection_has_error(connection_)) {
                    return {};
                }
                pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
                poll(&p, 1, int(left.count()));
                continue;
            }
            if ((e->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
                auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                // Both answers are taken from the event before it is freed. A notice meant for
                // another window is dropped and the wait goes on.
                bool got = n->requestor == window_ && n->property != XCB_ATOM_NONE;
                bool ours = n->requestor == window_;
                std::free(e);
                if (got) {
                    return Read(type);
                }
                if (ours) {
                    break; // refused: try the next type
                }
                continue;
            }
            other(e);
        }
    }
    return {};
}

bool Clipboard::Handle(const xcb_generic_event_t* event) {
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    switch (event->response_type & 0x7F) {
    case XCB_SELECTION_CLEAR:
        owned_ = false;
        text_.clear();
        return true;
    case XCB_SELECTION_REQUEST: {
        auto* r = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        // Older clients leave the property out; by convention the answer then goes into one named
        // after the target.
        xcb_atom_t property = r->property == XCB_ATOM_NONE ? r->target : r->property;
        bool served = owned_ && r->selection == clipboard_ && text_.size() <= Longest;
        if (served && r->target == targets_) {
            std::vector<xcb_atom_t> list = {targets_, utf8_, XCB_ATOM_STRING};
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, r->requestor, property,
                                XCB_ATOM_ATOM, 32, std::uint32_t(list.size()), list.data());
        } else if (served && (r->target == utf8_ || r->target == XCB_ATOM_STRING)) {
            std::string data = r->target == utf8_ ? text_ : Latin1FromUtf8(text_);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, r->requestor, property,
                                r->target, 8, std::uint32_t(data.size()), data.data());
        } else {
            property = XCB_ATOM_NONE;
        }
        // A notice goes out in every case, after the data is in place. A property of none tells
        // the requestor that it was refused; without the notice it would wait in vain.
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r->time;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.property = property;
        xcb_send_event(connection_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&n));
        xcb_flush(connection_);
        return true;
    }
    default:
        return false;
    }
}

} // namespace host::x11
