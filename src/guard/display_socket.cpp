// A bare connect to the server's socket, closed at once: no X request is made.
#include "guard/display_socket.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace guard {
namespace {

// A `server` of 0 lets any listener count; otherwise the peer is asked for while the socket is
// still connected, before the close.
bool Accepts(int family, const sockaddr* address, socklen_t length, pid_t server) {
    int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    bool ok = connect(s, address, length) == 0 && (!server || PeerPid(s) == server);
    close(s);
    return ok;
}

// Tries the abstract name, then the file of the same path; one that accepts is enough.
bool LocalAccepts(const std::string& number, pid_t server) {
    std::string path = "/tmp/.X11-unix/X" + number;
    for (bool abstract : {true, false}) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::size_t offset = abstract ? 1 : 0; // the abstract name begins with a zero byte
        if (path.size() + offset >= sizeof a.sun_path) {
            return false;
        }
        std::memcpy(a.sun_path + offset, path.data(), path.size());
        // An abstract name is every byte the length covers, so padding zeros must not be counted.
        // For display 0 the path has 17 bytes: with the family's 2 that makes 20 for the abstract
        // name, 19 for the file.
        auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (Accepts(AF_UNIX, reinterpret_cast<sockaddr*>(&a), length, server)) {
            return true;
        }
    }
    return false;
}

// Tries each address the host resolves to until one accepts; display 1 is port 6001. No process is
// compared here.
bool NetworkAccepts(const std::string& host, int number) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string port = std::to_string(6000 + number);
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        return false;
    }
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        ok = Accepts(a->ai_family, a->ai_addr, a->ai_addrlen, 0);
    }
    freeaddrinfo(found);
    return ok;
}

} // namespace

bool ParseDisplay(const char* display, std::string& host, unsigned& number) {
    std::string d = display ? display : "";
    // The last colon, so that a host with colons of its own stays whole: "::1:0" gives host "::1",
    // display 0.
    std::size_t colon = d.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    // "host:1.0" has its colon at 4 and its dot at 6, which leaves one digit, "1". Without a dot
    // the count is huge and substr stops at the end.
    std::string digits = d.substr(colon + 1, d.find('.', colon) - colon - 1);
    char* end = nullptr;
    unsigned long n = std::strtoul(digits.c_str(), &end, 10);
    // strtoul would take a minus sign and wrap the value, so it is refused by hand.
    if (digits.empty() || digits[0] == '-' || !end || *end != 0 || n > 65535) {
        return false;
    }
    host = d.substr(0, colon);
    host = host == "unix" ? "" : host;
    number = unsigned(n);
    return true;
}

pid_t PeerPid(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
        return 0;
    }
    return peer.pid;
}

bool ServerListening(const char* display, pid_t server) {
    std::string host;
    unsigned number = 0;
    if (!ParseDisplay(display, host, number)) {
        return false;
    }
    return host.empty() ? LocalAccepts(std::to_string(number), server)
                        : NetworkAccepts(host, int(number));
}

} // namespace guard
