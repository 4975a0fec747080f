// The program never resets its state; tests that run it more than once in a process do.
#include "support/program.h"

#include "framework/default_proc.h"
#include "framework/saver_main.h"
#include "saver/saver_proc.h"
#include "saver/settings.h"
#include "terrain/random.h"
#include "terrain/terrain_state.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testing_support {

void ResetProgram() {
    terrain::Terrain = terrain::TerrainState{};
    terrain::Random = terrain::SeededRandomState(1);
    saver::Settings = saver::SettingsState{};
    saver::SaverProc = saver::SaverProcState{};
    framework::Framework = framework::FrameworkState{};
    framework::DefaultProc = framework::DefaultProcState{};
}

std::string FreshConfigHome() {
    static int counter = 0;
    std::filesystem::path dir = std::filesystem::path(DINTELS_BUILD_DIR) / "config" /
                                (std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    return (dir / "dintels").string();
}

} // namespace testing_support
