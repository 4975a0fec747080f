// The saver proper as a child process of the guard: started, watched, and killed when it fails.
#pragma once

#include "wire/records.h"

#include <cstdint>
#include <sys/types.h>

namespace guard {

// The program the savers are started from, and what they are started with.
struct SaverProgram {
    int descriptor = -1;         // the program's file, opened before the guard was started
    char* const* argv = nullptr; // its arguments, the name first; the socket is descriptor 3
};

class SaverProcess {
  public:
    bool Start(const SaverProgram& program);
    // Forks a child that runs the program afresh, with its end of a new socket pair as
    // descriptor 3 and nothing else of the guard's but the standard streams; false when no
    // child could be made.

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    int Socket() const { return socket_; }

    bool Ready() const { return ready_; }
    // The saver has handed over a socket of its own: records go over that one only.

    bool Began() const { return ready_ && !traced_; }
    // It has said hello and we have let go of it: an end from now on is its own fault.

    void TakeOver(int socket);
    // Uses the socket the saver handed over in place of the one it was started with.

    bool Send(const wire::Record& record);
    // Nothing goes to a saver that has not said hello. Pointer moves give way to keys: one that
    // has fallen behind gets no moves until it has read half of what waits for it.

    bool SendWith(const wire::Record& record, int fd);
    // The same with a descriptor, whose copy the saver gets.

    bool Ended() const;
    // It has ended, and waits to be reaped.

    bool Reap(int& status);
    // True with the wait status once the child has ended; it is then forgotten. Stops while we
    // trace it are answered here.

    int Kill();
    // Ends it at once (a stopped or hung child included), forgets it and returns its wait
    // status: its own when it had already ended, else that of our SIGKILL.

  private:
    void Forget();
    void Stopped(int signal);
    bool HelloWaiting() const;
    bool Behind() const;
    void LetGo();

    pid_t pid_ = -1;
    int socket_ = -1;
    bool ready_ = false;
    int sendLimit_ = 0;            // bytes the kernel queues for the saver before a send is refused
    bool traced_ = false;          // by us, from before its exec until after its hello
    bool execSeen_ = false;        // the stop the exec makes has come
    bool stoppedForHello_ = false; // stopped itself before we had read its hello
};

void DescribeEnd(int status, char* text, std::size_t size);
// "exited with status N" or "was killed by signal N", for the one line on standard error.

} // namespace guard
