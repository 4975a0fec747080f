// An installed program finds its data beside its prefix; a build finds the source tree's.
#include "cli/data_directory.h"

#include <cstdlib>
#include <filesystem>

namespace cli {

std::string DataDirectory() {
    if (const char* env = std::getenv("DINTELS_DATA_DIR"); env && *env) {
        return env;
    }
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(DINTELS_INSTALLED_DATA_DIR) / "control.hlp",
                                ec)) {
        return DINTELS_INSTALLED_DATA_DIR;
    }
    return DINTELS_SOURCE_DATA_DIR;
}

} // namespace cli
