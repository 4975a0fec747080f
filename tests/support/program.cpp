// The program never resets its state; tests that run it more than once in a process do.
#include "support/program.h"

#include "framework/program_state.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/profile_override.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testing_support {

void ResetProgram() {
    framework::ResetProgramState();
}

std::string FreshConfigHome() {
    static int counter = 0;
    std::filesystem::path dir = std::filesystem::path(DINTELS_BUILD_DIR) / "config" /
                                (std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    win16::profile::ClearOverrides();
    return (dir / "dintels").string();
}

} // namespace testing_support
