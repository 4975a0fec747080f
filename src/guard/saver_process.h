// The saver proper as a child process of the guard: started, watched, and killed when it fails.
#pragma once

#include "guard/protocol.h"

#include <cstdint>
#include <sys/types.h>

namespace guard {

class SaverProcess {
  public:
    bool Start(int (*saver)(int socket, void* context), void* context);
    // Forks a child that runs saver(its end of a new socket pair, context) and ends with the
    // status it returns; false when it cannot be started.

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    int Socket() const { return socket_; }

    bool Ready() const { return ready_; }
    // The saver has handed over a socket of its own: records go over that one only.

    void TakeOver(int socket);
    // Uses the socket the saver handed over in place of the one it was started with.

    bool Send(const Record& record) { return ready_ && SendRecord(socket_, record); }
    // Nothing goes to a saver that has not said hello.

    bool Reap(int& status);
    // True with the wait status once the child has ended; it is then forgotten.

    int Kill();
    // Ends it at once (a stopped or hung child included), forgets it and returns its wait
    // status: its own when it had already ended, else that of our SIGKILL.

  private:
    void Forget();

    pid_t pid_ = -1;
    int socket_ = -1;
    bool ready_ = false;
};

void DescribeEnd(int status, char* text, std::size_t size);
// "exited with status N" or "was killed by signal N", for the one line on standard error.

} // namespace guard
