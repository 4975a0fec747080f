// The saver proper as a child process of the guard: started, watched, and killed when it fails.
#pragma once

#include "guard/protocol.h"

#include <cstdint>
#include <sys/types.h>

namespace guard {

class SaverProcess {
  public:
    bool Start(int executable, const char* const* arguments);
    // Starts the program at the descriptor `executable` with these arguments (null-terminated,
    // without the program's name) and the socket as descriptor 3; false when it cannot.

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    int Socket() const { return socket_; }

    bool Send(const Record& record) { return socket_ >= 0 && SendRecord(socket_, record); }

    bool Reap(int& status);
    // True with the wait status once the child has ended; it is then forgotten.

    int Kill();
    // Ends it at once (a stopped or hung child included), forgets it and returns its wait
    // status: its own when it had already ended, else that of our SIGKILL.

  private:
    void Forget();

    pid_t pid_ = -1;
    int socket_ = -1;
};

void DescribeEnd(int status, char* text, std::size_t size);
// "exited with status N" or "was killed by signal N", for the one line on standard error.

} // namespace guard
