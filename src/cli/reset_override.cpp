// The keys live in the saver's own section of its profile file, named by its string table.
#include "cli/reset_override.h"

#include "platform/kernel/profile_override.h"
#include "resources/strings.h"

#include <string>

namespace cli {
namespace {

const char* TableString(win16::UINT id) {
    for (const win16::StringResource& s : resources::StringTable()) {
        if (s.id == id) {
            return s.text;
        }
    }
    return "";
}

} // namespace

void OverrideResetSettings(unsigned minutes) {
    const char* file = TableString(resources::StrProfileFile);
    const char* section = TableString(resources::StrProfileSection);
    win16::profile::SetOverride(file, section, "ResetScreen", minutes ? "1" : "0");
    win16::profile::SetOverride(file, section, "ResetInterval", std::to_string(minutes));
}

} // namespace cli
