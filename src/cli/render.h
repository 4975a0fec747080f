// The headless run behind --render: the saver on a screen in memory, written out as files.
#pragma once

#include "cli/options.h"

namespace cli {

int RunRender(const Options& options);
// Runs the saver for the asked ticks and writes the screen (and heights); the exit status.

} // namespace cli
