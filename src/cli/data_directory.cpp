// An installed program finds its data beside its prefix; a developer's build, the source tree's.
#include "cli/data_directory.h"

#include <cstdlib>
#include <filesystem>

namespace cli {

std::string DataDirectory() {
    if (const char* env = std::getenv("DINTELS_DATA_DIR"); env && *env) {
        return env;
    }
    std::error_code ec;
    // Installed under any prefix: the data lies in share/dintels beside bin/.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path beside = exe.parent_path().parent_path() / "share" / "dintels";
    if (!ec && std::filesystem::exists(beside / "control.hlp", ec)) {
        return beside.string();
    }
#ifdef DINTELS_SOURCE_DATA_DIR
    if (!std::filesystem::exists(std::filesystem::path(DINTELS_INSTALLED_DATA_DIR) / "control.hlp",
                                 ec)) {
        return DINTELS_SOURCE_DATA_DIR;
    }
#endif
    return DINTELS_INSTALLED_DATA_DIR;
}

} // namespace cli
