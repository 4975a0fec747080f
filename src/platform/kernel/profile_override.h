// Values that stand in for a profile key for this run only, as the hack modes' options set.
#pragma once

#include <string>

namespace win16::profile {

void SetOverride(const char* file, const char* section, const char* key, const std::string& value);
// From now on reads of the key give value, whatever the file holds; writes still go to the
// file. Names match as the profile functions match them, without regard to letter case.

bool FindOverride(const char* file, const char* section, const char* key, std::string& value);
// The value set for the key, if any.

void ClearOverrides();
// Forgets every override, for a fresh start.

} // namespace win16::profile
