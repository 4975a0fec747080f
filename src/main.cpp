// Dintels: reads the options, then runs the saver on the display or its headless renderer.
#include "cli/data_directory.h"
#include "cli/instance_lock.h"
#include "cli/options.h"
#include "cli/render.h"
#include "cli/reset_override.h"
#include "cli/version.h"
#include "framework/program_state.h"
#include "framework/saver_main.h"
#include "host/sdl/sdl_host.h"
#include "platform/platform.h"
#include "platform/user/help.h"
#include "resources/module.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

host::HackTarget HackTargetOf(const cli::Options& o) {
    host::HackTarget t;
    switch (o.hack) {
    case cli::Options::Hack::None:
        break;
    case cli::Options::Hack::Root:
        t.kind = host::HackTarget::Kind::Foreign;
        break;
    case cli::Options::Hack::WindowId:
        t.kind = host::HackTarget::Kind::Foreign;
        t.window = o.windowId;
        break;
    case cli::Options::Hack::Window:
        t.kind = host::HackTarget::Kind::Window;
        if (o.sizeGiven) {
            t.width = o.width;
            t.height = o.height;
        }
        break;
    }
    return t;
}

// A hack draws the saver into its window and starts afresh at each new size of it. It takes no
// instance lock: a settings program may show a preview while a saver runs.
int RunHack(host::SdlHost& display, const cli::Options& o) {
    if (o.resetMinutes) {
        cli::OverrideResetSettings(*o.resetMinutes);
    }
    do {
        win16::StartPlatform(display, o.memoryLimit ? o.memoryLimit : win16::DefaultMemoryLimit);
        framework::ResetProgramState();
        win16::HINSTANCE instance = win16::LoadProgramModule(&resources::DintelsModule());
        framework::SaverMain(instance, 0, "/s", 1);
    } while (display.TakeResize());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    cli::ParseResult parsed = cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "dintels: %s\n", parsed.error.c_str());
        return 2;
    }
    const cli::Options& o = *parsed.options;
    if (o.help) {
        std::fputs(cli::HelpText().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::fputs(cli::VersionText().c_str(), stdout);
        return 0;
    }
    if (!o.renderPath.empty()) {
        return cli::RunRender(o);
    }
    std::string error;
    std::unique_ptr<host::SdlHost> display = host::SdlHost::Open(error, HackTargetOf(o));
    if (!display) {
        std::fprintf(stderr, "dintels: %s\n", error.c_str());
        return 1;
    }
    if (o.hack != cli::Options::Hack::None) {
        return RunHack(*display, o);
    }
    win16::StartPlatform(*display, o.memoryLimit ? o.memoryLimit : win16::DefaultMemoryLimit);
    win16::help::SetDirectory(cli::DataDirectory());
    win16::HINSTANCE instance = win16::LoadProgramModule(&resources::DintelsModule());
    // Only a running saver counts as a previous instance: open settings must not stop a lock.
    bool saver = framework::SelectRunMode(o.command.c_str()) == framework::RunMode::SaverMode;
    win16::HINSTANCE previous = saver && !cli::TakeInstanceLock() ? instance : 0;
    return framework::SaverMain(instance, previous, o.command.c_str(), 1);
}
