// The records between the guard and its saver: whole or refused, and a hello believed only
// from the saver itself, with no descriptor left over.
#include "wire/records.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tests run over a connected pair of sequenced-packet sockets made fresh for each one: records
// are written into pair[1], the saver's end, and read from pair[0], the guard's. Some send
// well-formed records, others put raw bytes or ancillary data on the socket by hand, so that the
// receiving side meets shapes the senders would not produce. The descriptor tests compare two
// counts taken here. A count also includes the dot entries and the directory's own descriptor, so
// only the difference between two counts means anything.
int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) {
            ++n;
        }
        closedir(d);
    }
    return n;
}

class Records : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        int on = 1;
        // With SO_PASSCRED on the reading end, the kernel attaches the sender's pid to what
        // arrives, which a sender without privilege cannot choose freely. It has to be on before
        // anything is sent.
        setsockopt(pair[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    }
    // A test that closes an end itself sets it to -1, so this close fails harmlessly instead of
    // closing a number that has since been reused.
    void TearDown() override {
        close(pair[0]);
        close(pair[1]);
    }
    int pair[2] = {-1, -1};
};

TEST_F(Records, ARecordArrivesWithItsTextAndNothingBeyond) {
    wire::Record sent;
    sent.kind = wire::RecordKind::Try;
    sent.length = 6;
    std::memcpy(sent.text, "secret", 6);
    ASSERT_TRUE(wire::SendRecord(pair[1], sent));
    wire::Record got;
    // Filled with x beforehand, so the zeros checked below must have been written by
    // ReceiveRecord.
    std::memset(got.text, 'x', sizeof got.text);
    ASSERT_EQ(wire::ReceiveRecord(pair[0], got), wire::Received::Record);
    EXPECT_EQ(got.kind, wire::RecordKind::Try);
    EXPECT_EQ(std::string(got.text), "secret");
    EXPECT_EQ(got.text[6], 0);
    EXPECT_EQ(got.text[wire::TextMax - 1], 0);
    // The sockets are blocking and the peer is still open, so an empty queue has to be reported
    // without waiting.
    EXPECT_EQ(wire::ReceiveRecord(pair[0], got), wire::Received::Nothing);
}

// A saver that unlocks and ends at once, with input from us it never read, leaves its unlock
// behind a reset the kernel reports first: the unlock is still taken.
TEST_F(Records, ThePeersLastRecordOutlivesItsEndWithOursUnread) {
    wire::Record ours;
    ours.kind = wire::RecordKind::Key;
    ASSERT_TRUE(wire::SendRecord(pair[0], ours));
    wire::Record last;
    last.kind = wire::RecordKind::Unlock;
    ASSERT_TRUE(wire::SendRecord(pair[1], last));
    // Closing with our Key record still queued on this end is what causes the reset.
    close(pair[1]);
    pair[1] = -1;
    wire::Record got;
    ASSERT_EQ(wire::ReceiveRecord(pair[0], got), wire::Received::Record);
    EXPECT_EQ(got.kind, wire::RecordKind::Unlock);
    EXPECT_EQ(wire::ReceiveRecord(pair[0], got), wire::Received::Closed);
}

TEST_F(Records, TruncatedOversizedOrMislabelledRecordsAreRefused) {
    struct Case {
        const char* name;
        std::size_t bytes;  // sent
        std::uint32_t says; // the length field
    };
    // Each row breaks the match between the bytes sent and the length claimed. HeaderBytes + 3
    // with a length of 5 lacks two bytes of text; 0xFFFFFFFF added to HeaderBytes in 32 bits would
    // wrap to HeaderBytes - 1 and look small.
    const Case cases[] = {
        {"empty", 0, 0},
        {"shorter than a header", wire::HeaderBytes - 1, 0},
        {"a text shorter than it says", wire::HeaderBytes + 3, 5},
        {"a text longer than it says", wire::HeaderBytes + 5, 3},
        {"larger than any record", sizeof(wire::Record) + 16, wire::TextMax + 16},
        {"a length past the largest", wire::HeaderBytes + 4, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        std::string bytes(c.bytes, '\0');
        // Rows too short for a header go out as plain zeros.
        if (c.bytes >= wire::HeaderBytes) {
            wire::Record r;
            r.length = c.says;
            std::memcpy(bytes.data(), &r, wire::HeaderBytes);
        }
        ASSERT_EQ(send(pair[1], bytes.data(), bytes.size(), 0), ssize_t(bytes.size())) << c.name;
        wire::Record got;
        // A malformed record is reported like an ended connection, although both ends are still
        // open.
        EXPECT_EQ(wire::ReceiveRecord(pair[0], got), wire::Received::Closed) << c.name;
    }
}

TEST_F(Records, AHelloFromAnyoneButTheSaverIsDroppedWithItsDescriptors) {
    int before = OpenDescriptors();
    // The child sends through the inherited end, so the kernel's credentials carry the child's pid
    // and not the getpid() expected below.
    pid_t other = fork();
    if (other == 0) {
        int spare[2];
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, spare);
        // _exit keeps the child from running the test program's own cleanup. The descriptor
        // already sent lives on in the queue.
        _exit(wire::SendHello(pair[1], spare[0]) ? 0 : 1);
    }
    int status = 0;
    waitpid(other, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    int handed = -1;
    EXPECT_EQ(wire::ReceiveHello(pair[0], getpid(), handed), wire::Hello::Nothing);
    EXPECT_EQ(handed, -1);
    EXPECT_EQ(OpenDescriptors(), before) << "the intruder's descriptor was kept";
}

TEST_F(Records, TheSaversHelloHandsOverOneSocketAndNoMore) {
    int before = OpenDescriptors();
    int fds[3];
    for (int& fd : fds) {
        fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    wire::Record r;
    r.kind = wire::RecordKind::Hello;
    ASSERT_EQ(wire::SendWithDescriptors(pair[1], &r, wire::HeaderBytes, fds, 3, 0),
              ssize_t(wire::HeaderBytes));
    for (int fd : fds) {
        close(fd);
    }
    int handed = -1;
    ASSERT_EQ(wire::ReceiveHello(pair[0], getpid(), handed), wire::Hello::Taken);
    EXPECT_EQ(fcntl(handed, F_GETFD), FD_CLOEXEC);
    close(handed);
    EXPECT_EQ(OpenDescriptors(), before) << "the extra descriptors were kept";
}

// Sends `bytes` bytes beginning with a header of this kind, carrying one end of a fresh socket
// pair; returns the other end, which hangs up once every copy of the one sent is closed.
int SendCarryingASocket(int socket, wire::RecordKind kind, std::size_t bytes) {
    int spare[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, spare) != 0) {
        return -1;
    }
    wire::Record r;
    r.kind = kind;
    bool sent = wire::SendWithDescriptors(socket, &r, bytes, &spare[0], 1, 0) == ssize_t(bytes);
    close(spare[0]);
    if (!sent) {
        close(spare[1]);
        return -1;
    }
    return spare[1];
}

bool HungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// From the saver itself, yet not a hello: a record of another kind, or one of the wrong size,
// with a socket on it. Each is dropped and the socket it carried closed; the real hello behind
// them is still taken.
TEST_F(Records, OnlyAHelloOfTheRightShapeHandsOverItsSocket) {
    using K = wire::RecordKind;
    const struct {
        const char* name;
        K kind;
        std::size_t bytes;
    } cases[] = {
        {"a heartbeat", K::Heartbeat, wire::HeaderBytes},
        {"a try", K::Try, wire::HeaderBytes},
        {"a record of no kind", K(0), wire::HeaderBytes},
        {"a hello one byte short", K::Hello, wire::HeaderBytes - 1},
        {"a hello of one byte", K::Hello, 1},
        {"a hello with text", K::Hello, wire::HeaderBytes + 1},
        {"a hello as large as a record", K::Hello, sizeof(wire::Record)},
    };
    int before = OpenDescriptors();
    for (const auto& c : cases) {
        int peer = SendCarryingASocket(pair[1], c.kind, c.bytes);
        ASSERT_GE(peer, 0) << c.name;
        int handed = -1;
        EXPECT_EQ(wire::ReceiveHello(pair[0], getpid(), handed), wire::Hello::Nothing) << c.name;
        EXPECT_EQ(handed, -1) << c.name;
        EXPECT_TRUE(HungUp(peer)) << c.name << ": the socket it carried is still open";
        close(peer);
        EXPECT_EQ(OpenDescriptors(), before) << c.name;
    }
    int peer = SendCarryingASocket(pair[1], K::Hello, wire::HeaderBytes);
    int handed = -1;
    ASSERT_EQ(wire::ReceiveHello(pair[0], getpid(), handed), wire::Hello::Taken);
    EXPECT_FALSE(HungUp(peer));
    close(handed);
    EXPECT_TRUE(HungUp(peer));
    close(peer);
    close(pair[1]);
    pair[1] = -1;
    EXPECT_EQ(wire::ReceiveHello(pair[0], getpid(), handed), wire::Hello::Closed);
}

// What the guard lends a saver on Wayland comes with its descriptor; a record sent as a plain
// one, as the guard reads them, keeps none of what came with it.
TEST_F(Records, ADescriptorTravelsWithItsRecordAndOnlyWhereOneIsTaken) {
    int memory = memfd_create("buffer", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    wire::Record sent;
    sent.kind = wire::RecordKind::Output;
    sent.value = 7;
    int before = OpenDescriptors();
    ASSERT_TRUE(wire::SendRecordWith(pair[1], sent, memory));
    wire::Record got;
    int fd = -1;
    ASSERT_EQ(wire::ReceiveRecordWith(pair[0], got, fd), wire::Received::Record);
    EXPECT_EQ(got.kind, wire::RecordKind::Output);
    EXPECT_EQ(got.value, 7u);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fd, memory);
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    close(fd);
    ASSERT_TRUE(wire::SendRecordWith(pair[1], sent, memory));
    ASSERT_EQ(wire::ReceiveRecord(pair[0], got), wire::Received::Record);
    EXPECT_EQ(OpenDescriptors(), before);
    // Something malformed is the peer's end, and what it carried is closed.
    char shortOne[8] = {};
    int carried[2] = {memory, memory};
    ASSERT_EQ(wire::SendWithDescriptors(pair[1], shortOne, sizeof shortOne, carried, 2, 0),
              ssize_t(sizeof shortOne));
    EXPECT_EQ(wire::ReceiveRecordWith(pair[0], got, fd), wire::Received::Closed);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(OpenDescriptors(), before);
    close(memory);
}

} // namespace
