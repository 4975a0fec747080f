// The fixed records that the lock's guard and the saver it starts send over their socket pair.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>

namespace guard {

enum class RecordKind : std::uint8_t {
    // From the guard to the saver.
    Settings = 1, // pwProtected, password: what the settings file held when the lock began
    Parent = 2,   // window, width, height: the covering window to draw in
    Key = 3,      // pressed, code, state
    Motion = 4,   // x, y, state
    Button = 5,   // pressed, code, x, y, state
    // From the saver to the guard.
    Window = 16,    // window: the saver's own window inside the covering one
    Heartbeat = 17, // the saver is alive and drawing
    Unlock = 18,    // a successful wake: the lock may end
};

struct Record {
    RecordKind kind = RecordKind::Heartbeat;
    std::uint8_t pressed = 0;  // Key, Button: 1 pressed, 0 released
    std::uint16_t state = 0;   // Key, Motion, Button: the X modifier and group state
    std::uint32_t code = 0;    // Key: the X key code; Button: the X button number
    std::uint32_t window = 0;  // Parent, Window
    std::int16_t x = 0, y = 0; // Motion, Button: root coordinates
    std::uint16_t width = 0;   // Parent
    std::uint16_t height = 0;  // Parent
    char pwProtected[16] = {}; // Settings: the stored text, zero-terminated
    char password[24] = {};    // Settings: the stored scrambled text, zero-terminated
};

static_assert(sizeof(Record) == 60);

// Sends one record without waiting; false when the peer is gone or its queue is full.
inline bool SendRecord(int socket, const Record& r) {
    for (;;) {
        if (::send(socket, &r, sizeof r, MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(sizeof r)) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

enum class Received { Record, Nothing, Closed };

// Takes one waiting record; Closed when the peer has gone or sent something malformed.
inline Received ReceiveRecord(int socket, Record& r) {
    for (;;) {
        ssize_t n = ::recv(socket, &r, sizeof r, MSG_DONTWAIT);
        if (n == ssize_t(sizeof r)) {
            return Received::Record;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Received::Nothing;
        }
        return Received::Closed;
    }
}

} // namespace guard
