// A fresh program: every module's state as at start-up, and a settings folder of its own.
#pragma once

#include <string>

namespace testing_support {

void ResetProgram();
// Puts the terrain, generator, settings, saver window, framework and password state back.

std::string FreshConfigHome();
// Points XDG_CONFIG_HOME at a new empty folder, with no stand-ins for unreadable files, and
// returns the profile folder inside it.

} // namespace testing_support
