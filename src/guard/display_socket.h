// Whether the X server is still there, told apart from a server that refuses a connection.
#pragma once

#include <string>
#include <sys/types.h>

namespace guard {

bool ParseDisplay(const char* display, std::string& host, unsigned& number);
// Splits $DISPLAY's form, [host]:number[.screen], as the X library reads it: ":01" and ":+1"
// are display 1, "unix" is the local host (left empty). False when it names no display.

pid_t PeerPid(int socket);
// The process at the other end of a local socket; 0 when the kernel cannot tell (a network
// socket).

bool ServerListening(const char* display, pid_t server);
// True when the socket of the display ($DISPLAY's form: [host]:number[.screen]) takes a
// connection, whatever the server then says to it: a server that refuses us, or has no room,
// is still there and will be asked again. With `server` not 0, only that process counts: a
// new server in the old one's place is not the one that was locked.

} // namespace guard
