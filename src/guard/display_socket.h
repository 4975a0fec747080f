// Whether the X server is still there, told apart from a server that refuses a connection.
#pragma once

namespace guard {

bool ServerListening(const char* display);
// True when the socket of the display ($DISPLAY's form: [host]:number[.screen]) takes a
// connection, whatever the server then says to it: a server that refuses us, or has no room,
// is still there and will be asked again.

} // namespace guard
