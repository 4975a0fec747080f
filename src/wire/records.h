// The records the lock's guard and the saver it starts send each other over a socket pair:
// their layout, and how each side sends and takes them.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace wire {

enum class RecordKind : std::uint8_t {
    // From the guard to the saver.
    Settings = 1, // value: SettingsFlags; text: the user's name
    Parent = 2,   // X: window, width, height: the covering window to draw in; value: the window
                  // below it on the root, to draw the same in, or 0. Wayland: width, height of
                  // the outputs' layout; the Output records just before it are all of it
    Key = 3,      // pressed, code, state
    Motion = 4,   // x, y, state
    Button = 5,   // pressed, code, x, y, state
    Verdict = 6,  // value: a Verdict; waitMs: how long until the next try is judged
    Question = 7, // value: Echo or Hidden; text: a further question of the login check, as
                  // PAM words it, for the person to answer with a Reply
    Message = 8,  // value: Info or Error; text: what the login check has to say, as PAM words it
    Refused = 9,  // a key was pressed while nothing is taken; waitMs: how long that lasts, or 0
                  // while a login check works
    Tally = 10,   // code: wrong tries since the lock began; value: when the last was made, in
                  // seconds since 1970
    // From the guard to a saver on Wayland, each with one descriptor.
    Output = 11, // value: the output's number; window: its buffer's generation; x, y: its place
                 // in the layout; width, height: its size. The descriptor: its pixels, shared
                 // memory of width x height 32-bit pixels 0x00RRGGBB, rows width apart
    Keymap = 12, // value: the bytes of the compositor's keymap (text, xkb v1) in the descriptor
    // From the saver to the guard.
    Hello = 15,     // with a socket of the saver's own making: all the rest goes over it
    Window = 16,    // window: the saver's own window inside the covering one or the one below
    Heartbeat = 17, // the saver is alive and drawing
    Unlock = 18,    // a successful wake of a lock that asks no password
    Lost = 19,      // the saver's own X connection broke: it ends, and is no crash
    Try = 20,       // text: a password as typed, for the guard to judge
    Reply = 21,     // text: the answer to the login check's Question; value: 1 when the person
                    // gave up the try instead
    Damage = 22,    // Wayland: value, window: an output and its buffer's generation, as in
                    // Output; x, y, width, height: what was drawn there, to show
};

// How a Question shows what is typed, and what a Message is.
enum QuestionStyle : std::uint32_t { Hidden = 0, Echo = 1 };
enum MessageStyle : std::uint32_t { Info = 0, Error = 1 };

// What the settings held when the lock began, and which password it asks for.
enum SettingsFlags : std::uint32_t {
    Protected = 1, // a password is asked on wake
    Login = 2,     // the user's login password, not the stored one
    Wayland = 4,   // the guard holds a Wayland compositor's session lock: draw into its memory
};

enum class Verdict : std::uint32_t {
    Wrong = 0, // not the password; waitMs until a try is judged again
    Right = 1, // the lock ends
    Later = 2, // not judged: too soon after a wrong try, or another is being judged
};

constexpr std::size_t TextMax = 1024;

struct Record {
    RecordKind kind = RecordKind::Heartbeat;
    std::uint8_t pressed = 0;  // Key, Button: 1 pressed, 0 released
    std::uint16_t state = 0;   // Key, Motion, Button: the X modifier and group state
    std::uint32_t code = 0;    // Key: the X key code; Button: the X button number; Tally
    std::uint32_t window = 0;  // Parent, Window, Output, Damage
    std::int16_t x = 0, y = 0; // Motion, Button: root coordinates; Output, Damage
    std::uint16_t width = 0;   // Parent, Output, Damage
    std::uint16_t height = 0;  // Parent, Output, Damage
    std::uint32_t value = 0;   // Settings, Verdict, Parent, Question, Message, Tally, Reply,
                               // Output, Keymap, Damage
    std::uint32_t waitMs = 0;  // Verdict, Refused
    std::uint32_t length = 0;  // bytes of text that follow; only these are sent
    char text[TextMax] = {};   // Settings, Try, Question, Message, Reply
};

constexpr std::size_t HeaderBytes = offsetof(Record, text);
static_assert(HeaderBytes == 32);

inline void Wipe(Record& r) {
    explicit_bzero(&r, sizeof r);
}

// Sends `bytes` of `data` in one message with `count` descriptors (at most four) for the peer,
// each of which it gets its own copy of; what sendmsg returns.
inline ssize_t SendWithDescriptors(int socket, const void* data, std::size_t bytes, const int* fds,
                                   std::size_t count, int flags) {
    constexpr std::size_t Most = 4;
    iovec io{const_cast<void*>(data), bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Most)] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    if (count > 0) {
        count = count < Most ? count : Most;
        m.msg_control = control;
        m.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * count);
    }
    return ::sendmsg(socket, &m, flags);
}

// Sends one record, its text cut to TextMax, without waiting; false when the peer is gone or
// its queue is full.
inline bool SendRecord(int socket, const Record& r) {
    std::size_t length = r.length < TextMax ? r.length : TextMax;
    Record copy;
    std::memcpy(&copy, &r, HeaderBytes + length);
    copy.length = std::uint32_t(length);
    bool sent = false;
    for (;;) {
        ssize_t n = ::send(socket, &copy, HeaderBytes + length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR) {
            sent = n == ssize_t(HeaderBytes + length);
            break;
        }
    }
    Wipe(copy);
    return sent;
}

// The same with a descriptor for the peer, which gets its own copy of it.
inline bool SendRecordWith(int socket, const Record& r, int fd) {
    Record copy;
    std::size_t length = r.length < TextMax ? r.length : TextMax;
    std::memcpy(&copy, &r, HeaderBytes + length);
    copy.length = std::uint32_t(length);
    ssize_t n;
    do {
        n = SendWithDescriptors(socket, &copy, HeaderBytes + length, &fd, 1,
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    Wipe(copy);
    return n == ssize_t(HeaderBytes + length);
}

enum class Received { Record, Nothing, Closed };

// Whether `n` bytes received make one whole record: a header, no more than a record holds, and
// as much text as the header says.
inline bool Whole(ssize_t n, const Record& r) {
    return n >= ssize_t(HeaderBytes) && std::size_t(n) <= sizeof r &&
           std::size_t(n) == HeaderBytes + r.length;
}

// Keeps the first descriptor a received message carried in `fd`, if `fd` holds none yet, and
// closes every other one.
inline void KeepFirstDescriptor(msghdr& m, int& fd) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            if (fd < 0) {
                fd = passed;
            } else {
                ::close(passed);
            }
        }
    }
}

// Takes one waiting record; Closed when the peer has gone or sent something malformed (too
// short, too long, or a length that is not what arrived). Bytes past the text are zero. A peer
// that ended with our records unread is reported once, before what it sent last: that is
// still taken (the saver's last word, an unlock, is often just that).
inline Received ReceiveRecord(int socket, Record& r) {
    for (;;) {
        ssize_t n = ::recv(socket, &r, sizeof r, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && (errno == EINTR || errno == ECONNRESET)) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Received::Nothing;
        }
        if (!Whole(n, r)) {
            Wipe(r);
            return Received::Closed;
        }
        std::memset(r.text + r.length, 0, TextMax - r.length);
        return Received::Record;
    }
}

// The saver's first word: one end of a socket pair it made once nothing could trace it any
// more, which only it and the guard then hold. The socket it was started with may have been
// copied by another process of the user in the moment before, so nothing else goes over it.
inline bool SendHello(int socket, int handed) {
    Record r;
    r.kind = RecordKind::Hello;
    return SendWithDescriptors(socket, &r, HeaderBytes, &handed, 1, MSG_NOSIGNAL) ==
           ssize_t(HeaderBytes);
}

// For the saver, once it cannot be traced: makes the new pair, hands one end to the guard over
// `started`, closes `started`, and returns the other end (-1 when that fails).
inline int SayHello(int started) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    bool sent = SendHello(started, pair[1]);
    ::close(pair[1]);
    ::close(started);
    if (!sent) {
        ::close(pair[0]);
        return -1;
    }
    return pair[0];
}

// Takes one waiting record as ReceiveRecord does, with the descriptor it carried in `fd`
// (close-on-exec), or -1; any further descriptors are closed.
inline Received ReceiveRecordWith(int socket, Record& r, int& fd) {
    fd = -1;
    for (;;) {
        iovec data{&r, sizeof r};
        // Room for the sender's credentials too, where the socket asks for them.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 4)];
        msghdr m{};
        m.msg_iov = &data;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(socket, &m, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EINTR || errno == ECONNRESET)) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Received::Nothing;
        }
        if (n >= 0) {
            KeepFirstDescriptor(m, fd);
        }
        if (!Whole(n, r)) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
            Wipe(r);
            return Received::Closed;
        }
        std::memset(r.text + r.length, 0, TextMax - r.length);
        return Received::Record;
    }
}

// Waits up to `timeoutMs` for the peer's first record of this kind, passing over any other
// (and closing what descriptors they carried); false when the peer went or the time ran out.
inline bool WaitForRecord(int socket, Record& record, RecordKind kind, int timeoutMs) {
    auto clock = [] {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    std::int64_t deadline = clock() + timeoutMs;
    for (;;) {
        int fd = -1;
        switch (ReceiveRecordWith(socket, record, fd)) {
        case Received::Record:
            if (fd >= 0) {
                ::close(fd);
            }
            if (record.kind == kind) {
                return true;
            }
            continue;
        case Received::Closed:
            return false;
        case Received::Nothing:
            break;
        }
        std::int64_t left = deadline - clock();
        if (left <= 0) {
            return false;
        }
        pollfd p{socket, POLLIN, 0};
        ::poll(&p, 1, int(left));
    }
}

enum class Hello { Taken, Nothing, Closed };

// Takes a waiting hello on a socket with SO_PASSCRED set, believing only one that the kernel
// says came from `from`; anything else that arrives is dropped, with the descriptors it
// carried. The handed socket goes to `handed`, close-on-exec.
inline Hello ReceiveHello(int socket, pid_t from, int& handed) {
    for (;;) {
        Record r;
        iovec data{&r, sizeof r};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 4)];
        msghdr m{};
        m.msg_iov = &data;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(socket, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Hello::Nothing;
        }
        if (n <= 0) {
            return Hello::Closed;
        }
        bool sender = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred who;
                std::memcpy(&who, CMSG_DATA(c), sizeof who);
                sender = who.pid == from;
            }
        }
        int fd = -1;
        KeepFirstDescriptor(m, fd);
        bool whole = n == ssize_t(HeaderBytes) && !(m.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
        if (sender && whole && r.kind == RecordKind::Hello && fd >= 0) {
            handed = fd;
            return Hello::Taken;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

} // namespace wire
