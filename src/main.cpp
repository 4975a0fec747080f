// Dintels: reads the options, then runs the saver on the display or its headless renderer.
#include "cli/data_directory.h"
#include "cli/instance_lock.h"
#include "cli/options.h"
#include "cli/render.h"
#include "framework/saver_main.h"
#include "host/sdl/sdl_host.h"
#include "platform/platform.h"
#include "platform/user/help.h"
#include "resources/module.h"

#include <cstdio>
#include <string>
#include <vector>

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
        std::printf("dintels 1.0 (%s)\n", resources::ModuleDescription);
        return 0;
    }
    if (!o.renderPath.empty()) {
        return cli::RunRender(o);
    }
    if (o.sizeGiven) {
        std::fputs("dintels: --size needs --render\n", stderr);
        return 2;
    }
    std::string error;
    std::unique_ptr<host::SdlHost> display = host::SdlHost::Open(error);
    if (!display) {
        std::fprintf(stderr, "dintels: %s\n", error.c_str());
        return 1;
    }
    win16::StartPlatform(*display, o.memoryLimit ? o.memoryLimit : win16::DefaultMemoryLimit);
    win16::help::SetDirectory(cli::DataDirectory());
    win16::HINSTANCE instance = win16::LoadProgramModule(&resources::DintelsModule());
    // Only a running saver counts as a previous instance: open settings must not stop a lock.
    bool saver = framework::SelectRunMode(o.command.c_str()) == framework::RunMode::SaverMode;
    win16::HINSTANCE previous = saver && !cli::TakeInstanceLock() ? instance : 0;
    return framework::SaverMain(instance, previous, o.command.c_str(), 1);
}
