// Dintels: reads the options, then locks the screen, shows the settings, draws as a hack or
// runs the headless renderer.
#include "cli/data_directory.h"
#include "cli/guarded_saver.h"
#include "cli/instance_lock.h"
#include "cli/lock_start.h"
#include "cli/options.h"
#include "cli/render.h"
#include "cli/reset_override.h"
#include "cli/start_values.h"
#include "cli/version.h"
#include "framework/program_state.h"
#include "framework/saver_main.h"
#include "host/wayland/wayland_host.h"
#include "host/wayland_guarded/lock_host.h"
#include "host/x11/desktop_host.h"
#include "host/x11/guarded_host.h"
#include "host/x11/hack_host.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/temp_files.h"
#include "platform/platform.h"
#include "platform/user/help.h"
#include "resources/module.h"
#include "wire/records.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

using host::x11::X11Host;

int Fail(const std::string& error) {
    std::fprintf(stderr, "dintels: %s\n", error.c_str());
    return 1;
}

void StartProgram(win16::Host& host, const cli::Options& o) {
    win16::StartPlatform(host, o.memoryLimit ? o.memoryLimit : win16::DefaultMemoryLimit);
    framework::ResetProgramState();
    win16::help::SetDirectory(cli::DataDirectory());
}

// Runs the saver into the window it is given, afresh at each new size of that window.
template <class Display> int RunSaver(Display& display, const cli::Options& o) {
    do {
        StartProgram(display, o);
        win16::HINSTANCE instance = win16::LoadProgramModule(&resources::DintelsModule());
        framework::SaverMain(instance, 0, "/s", 1);
    } while (display.TakeResize());
    return display.Lost() ? Fail("lost the X display") : 0;
}

// A hack only draws, into its window, and takes no instance lock: a settings program may show
// a preview while a saver runs.
int RunHack(const cli::Options& o) {
    host::x11::HackTarget t;
    t.kind = o.hack == cli::Options::Hack::Window ? host::x11::HackTarget::Kind::Own
                                                  : host::x11::HackTarget::Kind::Foreign;
    t.window = o.windowId;
    if (o.sizeGiven) {
        t.width = o.width;
        t.height = o.height;
    }
    std::string error;
    std::unique_ptr<host::x11::HackHost> display = host::x11::HackHost::Open(t, error);
    if (!display) {
        return Fail(error);
    }
    if (o.resetMinutes) {
        cli::OverrideResetSettings(*o.resetMinutes);
    }
    return RunSaver(*display, o);
}

// A saver that said hello hears from the guard within this.
constexpr int FirstWordMs = 10000;

template <class Display>
int RunUnderLock(std::unique_ptr<Display> display, const std::string& error,
                 const cli::Options& o) {
    if (!display) {
        return Fail(error);
    }
    int status = RunSaver(*display, o);
    // The program closed its screen after a wake: the end of a lock that asks no password.
    if (status == 0 && !display->AskedToQuit()) {
        display->EndLock();
    }
    return status;
}

// The saver proper, started afresh by the lock's guard: it draws and asks for the password,
// and the guard holds the screen and the input and judges the password.
int RunGuardedSaver(const cli::Options& o) {
    std::string error;
    int link = cli::BecomeGuardedSaver(error);
    if (link < 0) {
        return Fail(error);
    }
    wire::Record settings;
    if (!wire::WaitForRecord(link, settings, wire::RecordKind::Settings, FirstWordMs)) {
        return Fail("the lock's guard sent no settings");
    }
    // The guard keeps the password; the saver only needs to know whether to ask for one.
    cli::KeepProtectionForTheLock(settings.value & wire::Protected);
    if (settings.value & wire::Wayland) {
        return RunUnderLock(host::wayland_guarded::LockHost::Open(link, settings, error), error, o);
    }
    return RunUnderLock(host::x11::GuardedHost::Open(link, settings, error), error, o);
}

// The saver that asks no password, on a Wayland compositor: it draws and wakes in this process,
// afresh whenever outputs change the terrain's size; no guard, for no lock is held.
int RunWaylandSaver(const cli::Options& o) {
    if (!cli::TakeInstanceLock()) {
        return 0; // another saver of ours covers this display
    }
    std::string error;
    std::unique_ptr<host::wayland::WaylandHost> display = host::wayland::WaylandHost::Open(error);
    if (!display) {
        return Fail(error);
    }
    do {
        StartProgram(*display, o);
        win16::HINSTANCE instance = win16::LoadProgramModule(&resources::DintelsModule());
        framework::SaverMain(instance, 0, "/s", 1);
    } while (display->TakeResize());
    return display->Lost() ? Fail("lost the Wayland display") : 0;
}

int RunDesktop(const cli::Options& o) {
    std::string error;
    std::unique_ptr<host::x11::DesktopHost> display = host::x11::DesktopHost::Open(error);
    if (!display) {
        return Fail(error);
    }
    StartProgram(*display, o);
    win16::HINSTANCE instance = win16::LoadProgramModule(&resources::DintelsModule());
    int status = framework::SaverMain(instance, 0, o.command.c_str(), 1);
    return display->Lost() ? Fail("lost the X display") : status;
}

// Descriptors 0 to 2 closed by the caller would be taken by the first files we open, and our
// messages would end up in them.
void OpenStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            int null = open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                close(null); // opened elsewhere: a lower descriptor was free after all
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    OpenStandardStreams();
    cli::ParseResult parsed = cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "dintels: %s\n", parsed.error.c_str());
        return 2;
    }
    const cli::Options& o = *parsed.options;
    // A render or a settings save killed by a signal leaves no temporary file behind.
    win16::temp_files::RemoveOnSignals();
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
    // A lost X connection shows as an error on the connection, not as SIGPIPE; a log that has
    // reached its size limit loses lines, and ends nothing.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    if (o.guardedSaver) {
        return RunGuardedSaver(o);
    }
    if (o.hack != cli::Options::Hack::None) {
        return RunHack(o);
    }
    if (o.lock || framework::SelectRunMode(o.command.c_str()) == framework::RunMode::SaverMode) {
        if (!o.lock && cli::UnguardedOnWayland()) {
            return RunWaylandSaver(o);
        }
        return cli::StartLock(o, argc, argv);
    }
    if (o.daemonize) {
        std::fputs("dintels: --daemonize goes with --lock or /s\n", stderr);
        return 2;
    }
    return RunDesktop(o);
}
