// Feeds the guard whatever bytes a saver could send: datagrams of any length and content, as
// records and as hellos, while it has no X connection. None may crash it, and none but the
// password may open a protected lock.
#include "guard/guard.h"
#include "password/scramble.h"
#include "wire/records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char Password[] = "Secret";

std::string StoredPassword() {
    std::string stored = Password;
    password::ScramblePassword(stored.data());
    return stored;
}

guard::Guard& TheGuard() {
    static const std::string stored = StoredPassword();
    static guard::Config config = [] {
        guard::Config c;
        c.stored = stored.c_str();
        return c;
    }();
    static guard::Guard g(config);
    return g;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::freopen("/dev/null", "w", stderr); // every wrong try is a line there
    return 0;
}

// Each datagram is a length byte and that many bytes; the clock moves on by the byte after.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) {
        return 0;
    }
    int on = 1;
    setsockopt(pair[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    static std::uint32_t now = 0;
    std::size_t at = 0;
    while (at < size) {
        std::size_t length = data[at++];
        std::size_t n = std::min(length, size - at);
        send(pair[1], data + at, n, MSG_DONTWAIT);
        at += n;
        now += at < size ? data[at++] * 97u : 1u;
        wire::Record r;
        wire::Received got = wire::ReceiveRecord(pair[0], r);
        if (got == wire::Received::Record) {
            bool right = r.kind == wire::RecordKind::Try &&
                         guard::StoredPasswordMatches(r.text, r.length, StoredPassword().c_str());
            if (TheGuard().OnSaverRecord(r, now) == 0 && !right) {
                std::abort(); // opened by something that is not the password
            }
        }
    }
    send(pair[1], data, std::min<std::size_t>(size, sizeof(wire::Record) + 8), MSG_DONTWAIT);
    int handed = -1;
    if (wire::ReceiveHello(pair[0], getpid() + 1, handed) == wire::Hello::Taken) {
        std::abort(); // a hello believed from another process
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
