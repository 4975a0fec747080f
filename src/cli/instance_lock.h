// The lock a running saver holds, so that a second one can tell it is not the first.
#pragma once

namespace cli {

bool TakeInstanceLock();
// True when no other Dintels saver holds the lock; the lock then lasts as long as this process.

} // namespace cli
