// The saver's start under the guard's tracing, in the orders a loaded machine may bring.
#include "guard/saver_process.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The state letter of a process: 't' while it is stopped for its tracer.
char StateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

bool WaitForTracingStop(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (StateOf(pid) != 't') {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int WaitForEnd(guard::SaverProcess& saver) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (!saver.Reap(status)) {
        if (std::chrono::steady_clock::now() > deadline) {
            saver.Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

// The guard is late: the saver has said hello and stopped itself before the hello is read.
TEST(SaverProcess, AStopBehindAnUnreadHelloIsTheSaversOwn) {
    int program = open(DINTELS_HELLO_THEN_STOP, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(program, 0);
    char name[] = "hello_then_stop";
    char* argv[] = {name, nullptr};
    guard::SaverProcess saver;
    ASSERT_TRUE(saver.Start({program, argv}));
    int status = 0;
    ASSERT_TRUE(WaitForTracingStop(saver.Pid())); // at its exec
    EXPECT_FALSE(saver.Reap(status));
    ASSERT_TRUE(WaitForTracingStop(saver.Pid())); // its own stop, the hello unread
    EXPECT_FALSE(saver.Reap(status));
    int handed = -1;
    ASSERT_EQ(wire::ReceiveHello(saver.Socket(), saver.Pid(), handed), wire::Hello::Taken);
    saver.TakeOver(handed);
    status = WaitForEnd(saver);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the saver was left traced";
    close(program);
}

// A pointer moved on and on while the saver reads nothing fills its queue with moves, never
// with so many that a key has no room.
TEST(SaverProcess, MovesGiveWayToKeysForASaverThatHasFallenBehind) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    guard::SaverProcess saver;
    saver.TakeOver(pair[0]);
    wire::Record move;
    move.kind = wire::RecordKind::Motion;
    int moves = 0;
    while (moves < 100000 && saver.Send(move)) {
        ++moves;
    }
    EXPECT_GT(moves, 10);
    EXPECT_LT(moves, 100000);
    wire::Record key;
    key.kind = wire::RecordKind::Key;
    key.pressed = 1;
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(saver.Send(key)) << "key " << i << " after " << moves << " moves";
    }
    close(pair[1]);
}

} // namespace
