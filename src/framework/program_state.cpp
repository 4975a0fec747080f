// One place that knows every module of the program that keeps state.
#include "framework/program_state.h"

#include "framework/default_proc.h"
#include "framework/saver_main.h"
#include "password/change_password.h"
#include "password/prompt.h"
#include "saver/config_dialog.h"
#include "saver/saver_proc.h"
#include "saver/settings.h"
#include "terrain/random.h"
#include "terrain/terrain_state.h"

namespace framework {

// Puts each module's global state back by assigning a freshly built value, which only forgets the
// handles held in Framework, so it belongs after SaverMain has returned and released its hook.
void ResetProgramState() {
    terrain::Terrain = terrain::TerrainState{};
    // Random gets an explicit seed of 1, so each reset restarts the same sequence.
    terrain::Random = terrain::SeededRandomState(1);
    saver::Settings = saver::SettingsState{};
    saver::SaverProc = saver::SaverProcState{};
    saver::ConfigDialog = saver::ConfigDialogState{};
    Framework = FrameworkState{};
    DefaultProc = DefaultProcState{};
    password::Prompt = password::PromptState{};
    password::ChangePassword = password::ChangePasswordState{};
}

} // namespace framework
