// The lock itself: a small process that holds the screen and the input while the saver draws.
#pragma once

#include "guard/protocol.h"

namespace guard {

struct Config {
    int sleepLock = -1; // xss-lock's descriptor, closed once locked
    Record settings;    // what each saver run is told the settings held
    int (*saver)(int socket, void* context) = nullptr; // runs the saver in the child; its status
    void* context = nullptr;
    bool protectedLock = true; // the settings asked for a password when the lock began
};

int Run(const Config& config);
// Covers the screen, holds the input, runs the saver until it reports a successful wake, and
// returns the exit status; SIGTERM, SIGINT and SIGHUP end it by that signal.

} // namespace guard
