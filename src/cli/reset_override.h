// --reset-minutes: the hack modes' stand-in for the stored terrain-reset settings.
#pragma once

namespace cli {

void OverrideResetSettings(unsigned minutes);
// For this run the saver reads ResetScreen and ResetInterval from here, not from its
// settings file (which stays as it is): a new terrain every `minutes`, or never for 0.

} // namespace cli
