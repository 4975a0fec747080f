// The first steps of a saver that the lock's guard has started: it makes sure that nothing
// watches it before it says a word to the guard.
#pragma once

#include <string>

namespace cli {

int BecomeGuardedSaver(std::string& error);
// Makes this process untraceable (refusing to go on if something traces it already), the
// first the kernel ends when memory runs out, and hands the guard a socket of its own making
// over descriptor 3; returns that socket, or -1 with the reason.

} // namespace cli
