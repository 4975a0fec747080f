// The lock a running saver holds, so that a second one can tell it is not the first.
#pragma once

#include "wire/lock_start.h"

namespace cli {

bool TakeInstanceLock();
// True when this run may go on: it holds the lock, which lasts as long as the process (the
// descriptor is close-on-exec), or no private place for a lock could be had, so it runs
// unchecked. False when another saver of this user on this display holds the lock.

bool KeepInstanceLockAcrossExec(wire::HeldLockFile (&files)[2]);
// Lets the lock taken above pass to the program this process executes next, and says which
// files it holds there, for that program to remove when it ends well; false when a descriptor
// of it could not be kept.

} // namespace cli
