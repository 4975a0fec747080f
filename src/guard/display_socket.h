// Whether the X server is still there, told apart from a server that refuses a connection.
#pragma once

#include <string>

namespace guard {

bool ParseDisplay(const char* display, std::string& host, unsigned& number);
// Splits $DISPLAY's form, [host]:number[.screen], as the X library reads it: ":01" and ":+1"
// are display 1, "unix" is the local host (left empty). False when it names no display.

bool ServerListening(const char* display);
// True when the socket of the display ($DISPLAY's form: [host]:number[.screen]) takes a
// connection, whatever the server then says to it: a server that refuses us, or has no room,
// is still there and will be asked again.

} // namespace guard
