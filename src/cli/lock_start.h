// `dintels /s` and `dintels --lock`: what is checked and read before the lock's guard program
// takes over.
#pragma once

#include "cli/options.h"

namespace cli {

bool UnguardedOnWayland();
// Whether `dintels /s` runs on Wayland as a saver without a lock: WAYLAND_DISPLAY is set and
// the settings can be read and ask no password. A lock there is the guard's.

int StartLock(const Options& options, int argc, char** argv);
// Refuses a lock that could not hold (one line, status 1), exits 0 when another saver of ours
// holds the display, and otherwise becomes the guard, which starts each saver as this program
// with `--guarded-saver` and these arguments. Returns only on failure.

} // namespace cli
