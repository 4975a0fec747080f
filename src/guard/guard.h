// The lock itself: a small process that holds the screen and the input while the saver draws,
// and judges every password typed at the saver's prompt.
#pragma once

#include "guard/saver_process.h"

#include <cstdint>

namespace guard {

struct Config {
    int sleepLock = -1;              // xss-lock's descriptor, closed once locked
    bool protectedLock = true;       // the settings asked for a password when the lock began
    const char* stored = "";         // the stored password, scrambled, as it was then
    const char* loginUser = nullptr; // whose login password opens the lock; null: the stored one
    SaverProgram saver;              // what each saver run is started from
};

int Run(const Config& config);
// Covers the screen, holds the input, runs savers until the right password is typed (or, for
// a lock that asks none, until the saver says it woke), and returns the exit status; SIGTERM,
// SIGINT and SIGHUP end it by that signal.

} // namespace guard
