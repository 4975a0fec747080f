// Dintels: reads the options, then locks the screen, shows the settings, draws as a hack or
// runs the headless renderer.
#include "cli/data_directory.h"
#include "cli/instance_lock.h"
#include "cli/options.h"
#include "cli/render.h"
#include "cli/reset_override.h"
#include "cli/start_values.h"
#include "cli/version.h"
#include "framework/program_state.h"
#include "framework/saver_main.h"
#include "guard/guard.h"
#include "host/x11/x11_host.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/temp_files.h"
#include "platform/platform.h"
#include "platform/user/help.h"
#include "resources/module.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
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
int RunSaver(X11Host& display, const cli::Options& o) {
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
    t.window = std::uint32_t(o.windowId);
    if (o.sizeGiven) {
        t.width = o.width;
        t.height = o.height;
    }
    std::string error;
    std::unique_ptr<X11Host> display = X11Host::OpenHack(t, error);
    if (!display) {
        return Fail(error);
    }
    if (o.resetMinutes) {
        cli::OverrideResetSettings(*o.resetMinutes);
    }
    return RunSaver(*display, o);
}

// The flags of a settings record: which keys the settings file held.
constexpr std::uint16_t ProtectionStored = 1, PasswordStored = 2;

// What the settings hold when the lock begins stands for them in every saver run it starts.
guard::Record SettingsRecord(const cli::StartValues& v) {
    guard::Record r;
    r.kind = guard::RecordKind::Settings;
    r.state = std::uint16_t((v.protectedFound ? ProtectionStored : 0) |
                            (v.passwordFound ? PasswordStored : 0));
    static_assert(sizeof r.pwProtected >= sizeof v.pwProtected);
    static_assert(sizeof r.password >= sizeof v.password);
    std::memcpy(r.pwProtected, v.pwProtected, sizeof v.pwProtected);
    std::memcpy(r.password, v.password, sizeof v.password);
    return r;
}

cli::StartValues StartValuesOf(const guard::Record& r) {
    cli::StartValues v;
    v.read = true;
    v.protectedFound = r.state & ProtectionStored;
    v.passwordFound = r.state & PasswordStored;
    std::memcpy(v.pwProtected, r.pwProtected, sizeof v.pwProtected - 1);
    std::memcpy(v.password, r.password, sizeof v.password - 1);
    return v;
}

// The saver proper, a child of the lock's guard: it draws and asks for the password, and the
// guard holds the screen and the input whatever becomes of it.
int RunUnderGuard(int started, void* context) {
    const cli::Options& o = *static_cast<const cli::Options*>(context);
    // Talk to the guard over a socket that only the two of us ever held.
    int link = guard::SayHello(started);
    if (link < 0) {
        return Fail("cannot reach the lock's guard");
    }
    guard::Record settings;
    std::string error;
    std::unique_ptr<X11Host> display = X11Host::OpenGuarded(link, settings, error);
    if (!display) {
        return Fail(error);
    }
    // Nothing done to control.ini while the lock runs can drop its protection.
    cli::KeepForTheLock(StartValuesOf(settings));
    explicit_bzero(&settings, sizeof settings);
    return RunSaver(*display, o);
}

int RunDesktop(const cli::Options& o) {
    std::string error;
    std::unique_ptr<X11Host> display = X11Host::OpenDesktop(error);
    if (!display) {
        return Fail(error);
    }
    StartProgram(*display, o);
    win16::HINSTANCE instance = win16::LoadProgramModule(&resources::DintelsModule());
    int status = framework::SaverMain(instance, 0, o.command.c_str(), 1);
    return display->Lost() ? Fail("lost the X display") : status;
}

// xss-lock's descriptor counts only when it is open before we open anything ourselves.
int TakeSleepLock() {
    const char* text = std::getenv("XSS_SLEEP_LOCK_FD");
    int fd = -1;
    if (text && *text && std::strspn(text, "0123456789") == std::strlen(text)) {
        fd = std::atoi(text);
    }
    unsetenv("XSS_SLEEP_LOCK_FD");
    if (fd < 3 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        return -1;
    }
    return fd;
}

int RunLock(const cli::Options& o) {
    prctl(PR_SET_DUMPABLE, 0); // from the start: no other process of the user may trace the lock
    int sleepLock = TakeSleepLock();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        return Fail("needs an X display (DISPLAY is not set)");
    }
    if (!cli::TakeInstanceLock()) {
        return 0; // another saver of ours holds this display already
    }
    guard::Config config;
    config.sleepLock = sleepLock;
    // Settings that cannot be read cannot say whether to ask a password: no lock is better
    // than one that opens on any key, or one that nothing opens.
    if (std::string reason; cli::SettingsUnreadable(reason)) {
        return Fail("cannot read the settings (" + reason + "), so the screen is not locked");
    }
    cli::StartValues start = cli::ReadStartValues();
    config.settings = SettingsRecord(start);
    config.protectedLock = start.protectedFound && win16::profile::NumberOf(start.pwProtected) != 0;
    config.saver = RunUnderGuard;
    config.context = const_cast<cli::Options*>(&o);
    return guard::Run(config);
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
    // A lost X connection shows as an error on the connection, not as SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (o.hack != cli::Options::Hack::None) {
        return RunHack(o);
    }
    if (framework::SelectRunMode(o.command.c_str()) == framework::RunMode::SaverMode) {
        return RunLock(o);
    }
    return RunDesktop(o);
}
