// Feeds the guard whatever bytes a saver could send: datagrams of any length and content, as
// records and as hellos, while it has no X connection. None may crash it, and none but the
// password, in any letter case, may open a protected lock. What the password is, its stored
// form and its check are written down here, not made by the code under test.
#include "guard/guard.h"
#include "wire/records.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Lock {
    std::string_view password, stored, check;
};

// The stored forms as the settings of the old format hold them, and checks made for them.
constexpr Lock Locks[] = {
    {"Secret", "\x53\x45\x43\x52\x45\x51",
     "1:00112233445566778899aabbccddeeff:"
     "083239c3708bad53643a1025cdf2d795f82cefdcb6c6e28e750268cecb4bf89c:534543524551"},
    {"Hunter42", "\x48\x5C\x4E\x54\x2B\x6E\x3C\x57",
     "1:0f1e2d3c4b5a69788796a5b4c3d2e1f0:"
     "eccbb800a746daf7965a6c1838f391b891a11bd3b33351378215aacd02643e7d:485c4e542b6e3c57"},
    {"ABCDEFGHIJKLMNOPQRST",
     "\x41\x42\x43\x44\x45\x46\x47\x4F\x55\x4A\x4B\x4C\x4D\x4E\x55\x50\x51\x52\x53\x47",
     "1:a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5:"
     "2343d276adb931c35aa437d8cbd507216af89cba1775eb937adfff83e330b260:"
     "414243444546474f554a4b4c4d4e555051525347"},
};
constexpr std::size_t LockCount = sizeof Locks / sizeof Locks[0];

// The oracle: a Try of exactly the password's bytes, any ASCII letter in either case.
bool IsThePassword(const wire::Record& r, std::string_view password) {
    if (r.kind != wire::RecordKind::Try || r.length != password.size()) {
        return false;
    }
    for (std::size_t i = 0; i < password.size(); ++i) {
        unsigned char typed = static_cast<unsigned char>(r.text[i]);
        unsigned char want = static_cast<unsigned char>(password[i]);
        bool letter = std::isalpha(want) && typed < 0x80;
        if (typed != want && !(letter && std::toupper(typed) == std::toupper(want))) {
            return false;
        }
    }
    return true;
}

guard::Guard& GuardOf(std::size_t i) {
    static std::string texts[LockCount][2];
    static guard::Config configs[LockCount];
    static guard::Guard* guards[LockCount] = {};
    if (!guards[i]) {
        texts[i][0] = Locks[i].stored;
        texts[i][1] = Locks[i].check;
        configs[i].stored = texts[i][0].c_str();
        configs[i].check = texts[i][1].c_str();
        guards[i] = new guard::Guard(configs[i]);
    }
    return *guards[i];
}

void Judge(const wire::Record& r, std::uint32_t now) {
    for (std::size_t i = 0; i < LockCount; ++i) {
        wire::Record copy = r; // the guard wipes what it judged
        if (GuardOf(i).OnSaverRecord(copy, now) == 0 && !IsThePassword(r, Locks[i].password)) {
            std::abort(); // opened by something that is not the password
        }
    }
}

} // namespace

// Each datagram is a length of two bytes (low first) and that many bytes, as far as there are
// any; the clock moves on by the byte after. The guard's lines on standard error are kept out
// of the fuzzer's report by -close_fd_mask=2.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) {
        return 0;
    }
    int on = 1;
    setsockopt(pair[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    static std::uint32_t now = 0;
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t length = data[at] | std::size_t(data[at + 1]) << 8;
        at += 2;
        std::size_t n = std::min(length, size - at);
        send(pair[1], data + at, n, MSG_DONTWAIT);
        at += n;
        now += at < size ? data[at++] * 250u : 1u; // 255 outlasts the longest wait
        wire::Record r;
        if (wire::ReceiveRecord(pair[0], r) == wire::Received::Record) {
            Judge(r, now);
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
