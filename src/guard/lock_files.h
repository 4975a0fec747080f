// The instance-lock files that dintels handed over, removed when the lock ends well.
#pragma once

#include "wire/lock_start.h"

namespace guard {

void RemoveLockFiles(const wire::HeldLockFile (&files)[2]);
// Removes each file while its lock is still held, when its name still names it, and the folder
// too when that run made it and it is now empty; the descriptors stay open. A saver that opened
// such a file before it went finds it gone once it has the lock, and tries the new one.

} // namespace guard
