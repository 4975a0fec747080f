// The saver's end of the socket to the lock's guard: its input, its windows, its heartbeat.
#pragma once

#include "guard/protocol.h"

#include <cstdint>

namespace host::x11 {

class GuardLink {
  public:
    explicit GuardLink(int socket) : socket_(socket) {}

    int Socket() const { return socket_; }

    bool Wait(guard::Record& record, guard::RecordKind kind, int timeoutMs);
    // Waits for the guard's first record of this kind, passing over none other; false when it
    // does not come.

    guard::Received Receive(guard::Record& record) { return guard::ReceiveRecord(socket_, record); }

    void SendWindow(std::uint32_t window);
    void Beat(std::uint32_t now);
    // Tells the guard we are alive, a few times a second at most.
    void Unlock();
    void Lost();
    // Our X connection broke: we end, which the guard is not to count as a crash.

  private:
    int socket_;
    std::uint32_t lastBeat_ = 0;
    bool beaten_ = false;
};

} // namespace host::x11
