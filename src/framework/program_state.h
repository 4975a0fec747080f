// Every module's state back as at start-up, for a second run in the same process.
#pragma once

namespace framework {

void ResetProgramState();
// A hack run restarts the saver when its window changes size; tests start each case fresh.

} // namespace framework
