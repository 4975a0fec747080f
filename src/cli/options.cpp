// Strict parsing: a value out of range or a stray option is an error, never a guess.
#include "cli/options.h"

#include <charconv>

namespace cli {
namespace {

// Fills `out` only when the whole text is a number from low to high, so a refused value leaves the
// caller's default as it was. from_chars skips no blanks and takes no "0x", so " 5" fails and a
// hex prefix must be cut off before the call. The bounds belong to T: where the literals differ in
// type, as 1 and 0xFFFFFFFFu do, the caller has to name T or deduction fails.
template <class T> bool ParseNumber(const std::string& text, T& out, T low, T high, int base = 10) {
    if (text.empty() || text[0] == '+' || text[0] == '-') {
        return false;
    }
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Three ways to fail: no digits or a number too big for T (ec), characters left over ("12k"
    // stops at the k), and a number that T holds but the option does not allow.
    if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// An X window's number, as xwininfo and XScreenSaver write it: "0x" and hex digits, or decimal.
bool ParseWindowId(const std::string& text, std::uint32_t& out) {
    // "0x" with nothing after it is too short to count as hex; it is then read as decimal, stops
    // at the x and is refused. In "0x1a" the digits "1a" give 26. 0 is refused in both notations.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return hex ? ParseNumber<std::uint32_t>(text.substr(2), out, 1, 0xFFFFFFFFu, 16)
               : ParseNumber<std::uint32_t>(text, out, 1, 0xFFFFFFFFu);
}

// Splits at the first x: "640x480" gives 640 and 480, while "640x480x2" leaves "480x2" for the
// height, which fails on its second x. The width may already be stored when the height is refused,
// so the caller must drop both, as ParseArguments does by returning without its Options.
bool ParseSize(const std::string& text, int& w, int& h) {
    auto x = text.find('x');
    return x != std::string::npos && ParseNumber(text.substr(0, x), w, 1, 16384) &&
           ParseNumber(text.substr(x + 1), h, 1, 16384);
}

// --root and --window-id go together, as a preview runs them (the window named wins).
bool CombineHack(Options::Hack& hack, Options::Hack next) {
    using Hack = Options::Hack;
    // Either order counts as the pair, and the result is WindowId both times. The same option
    // twice is no pair, so "--root --root" is refused.
    bool pair = (hack == Hack::Root && next == Hack::WindowId) ||
                (hack == Hack::WindowId && next == Hack::Root);
    // On refusal `hack` stays as it was; the caller reports the error in its own words.
    if (hack != Hack::None && !pair) {
        return false;
    }
    hack = pair ? Hack::WindowId : next;
    return true;
}

// Walks the arguments once, filling `o`, and returns at the first error. Rules between options
// wait until after the loop, so the order in which they are given does not matter to them.
ParseResult ParseArguments(const std::vector<std::string>& args) {
    Options o;
    // Kept apart from o.command because an empty argument is a command text too, and must still
    // count as the one allowed.
    bool commandSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The single-dash spellings are how screen-saver daemons pass them to their hacks.
        std::string a = args[i];
        // Adding one dash turns "-root" into "--root", so the branches below need to know only the
        // double-dash names.
        if (a == "-root" || a == "-window" || a == "-window-id") {
            a = "-" + a;
        }
        // The short spellings every program answers, even where a command text would stand.
        if (a == "-h" || a == "-V") {
            a = a == "-h" ? "--help" : "--version";
        }
        // Whatever does not begin with two dashes is the command text, "/s" and "-s" alike. A bare
        // "--" lands here as well: it does not end the options.
        if (a.rfind("--", 0) != 0 || a == "--") {
            if (commandSeen) {
                return {std::nullopt,
                        "more than one command text: '" + o.command + "' and '" + a + "'"};
            }
            o.command = a;
            commandSeen = true;
            continue;
        }
        std::string name = a, value;
        bool inlineValue = false;
        // Only the first = divides, so "--render=a=b.png" names the file "a=b.png".
        if (auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        // Takes the value after =, or else the next argument, and then moves i past it so that the
        // loop does not read it again; call it at most once per option and before using `value`.
        // Only two dashes mark the next argument as an option: "--seed -5" takes "-5" as the
        // value, which ParseNumber then refuses. A file name that begins with two dashes has to be
        // given with =.
        auto needValue = [&]() -> bool {
            if (inlineValue) {
                return true;
            }
            // An option in the value's place means that the value is missing.
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
                return false;
            }
            value = args[++i];
            return true;
        };
        // The conditional chain below picks the field to set, and its last branch is guardedSaver:
        // a flag added to this test but not to the chain would set that one. --help does not stop
        // the parsing, so a bad option after it is still an error. StartLock puts --guarded-saver
        // before the user's own arguments, so it must stay allowed beside all that a lock accepts.
        if (name == "--help" || name == "--version" || name == "--guarded-saver" ||
            name == "--lock" || name == "--daemonize") {
            if (inlineValue) {
                return {std::nullopt, name + " takes no value"};
            }
            (name == "--help"        ? o.help
             : name == "--version"   ? o.version
             : name == "--lock"      ? o.lock
             : name == "--daemonize" ? o.daemonize
                                     : o.guardedSaver) = true;
        } else if (name == "--render" || name == "--heights") {
            // An empty name, as in "--render=", is refused because the checks after the loop take
            // an empty path to mean that the option was not given.
            if (!needValue() || value.empty()) {
                return {std::nullopt, name + " needs a file name"};
            }
            (name == "--render" ? o.renderPath : o.heightsPath) = value;
        } else if (name == "--size") {
            if (!needValue() || !ParseSize(value, o.width, o.height)) {
                return {std::nullopt,
                        "--size needs WxH with W and H from 1 to 16384, not '" + value + "'"};
            }
            // The numbers alone cannot show that --size was given, since it may repeat the
            // default; the check after the loop needs to know.
            o.sizeGiven = true;
        } else if (name == "--seed") {
            if (!needValue() || !ParseNumber<std::uint32_t>(value, o.seed, 0, 4294967295u)) {
                return {std::nullopt,
                        "--seed needs a number from 0 to 4294967295, not '" + value + "'"};
            }
        } else if (name == "--ticks") {
            if (!needValue() || !ParseNumber<std::uint64_t>(value, o.ticks, 0, 1'000'000'000ull)) {
                return {std::nullopt,
                        "--ticks needs a number from 0 to 1000000000, not '" + value + "'"};
            }
        } else if (name == "--root" || name == "--window") {
            if (inlineValue || !CombineHack(o.hack, name == "--root" ? Options::Hack::Root
                                                                     : Options::Hack::Window)) {
                return {std::nullopt, name + " takes no value and goes alone (only --root goes "
                                             "with --window-id)"};
            }
        } else if (name == "--window-id") {
            // The number is stored before CombineHack has its say, which does no harm: a refusal
            // discards `o` whole.
            if (!needValue() || !ParseWindowId(value, o.windowId)) {
                return {std::nullopt,
                        "--window-id needs a window number from 1 to 0xffffffff (0x and hex "
                        "digits, or decimal), not '" +
                            value + "'"};
            }
            if (!CombineHack(o.hack, Options::Hack::WindowId)) {
                return {std::nullopt, "--window-id goes alone or with --root"};
            }
        } else if (name == "--reset-minutes") {
            unsigned minutes = 0;
            // Read into a local first, so that a later number passes the range check without
            // replacing a 0 already stored.
            if (!needValue() || !ParseNumber<unsigned>(value, minutes, 0, 65535)) {
                return {std::nullopt,
                        "--reset-minutes needs minutes from 0 (never) to 65535, not '" + value +
                            "'"};
            }
            // A 0 anywhere is an older XScreenSaver panel's "reset" box unchecked: it wins.
            if (o.resetMinutes != 0u) {
                // With nothing stored yet the comparison with 0 is true, so the first number goes
                // in. Given 5 then 7, 7 remains; given 5, 0, 7, the 0 remains.
                o.resetMinutes = minutes;
            }
        } else if (name == "--no-reset") {
            if (inlineValue) {
                return {std::nullopt, "--no-reset takes no value"};
            }
            o.resetMinutes = 0u; // never, whatever --reset-minutes says
        } else if (name == "--memory-limit") {
            // From 1 byte to 2^40 bytes; 0 is refused and does not mean "no limit".
            if (!needValue() ||
                !ParseNumber<std::size_t>(value, o.memoryLimit, 1, std::size_t(1) << 40)) {
                return {std::nullopt,
                        "--memory-limit needs a number of bytes, not '" + value + "'"};
            }
        } else {
            return {std::nullopt, "unknown option '" + a + "' (try --help)"};
        }
    }
    if (!o.heightsPath.empty() && o.renderPath.empty()) {
        return {std::nullopt, "--heights needs --render"};
    }
    if (o.hack != Options::Hack::None && !o.renderPath.empty()) {
        return {std::nullopt, "--render cannot go with --root, --window or --window-id"};
    }
    if (o.lock && (o.hack != Options::Hack::None || !o.renderPath.empty())) {
        return {std::nullopt, "--lock cannot go with --root, --window, --window-id or --render"};
    }
    // Tests commandSeen and not the text, so that even an empty command argument is refused.
    if (o.lock && commandSeen) {
        return {std::nullopt, "--lock takes no command text, not '" + o.command + "'"};
    }
    if (o.daemonize && (o.hack != Options::Hack::None || !o.renderPath.empty())) {
        return {std::nullopt,
                "--daemonize goes with --lock or /s, not with --root, --window, --window-id or "
                "--render"};
    }
    // Asks whether a value is present, not whether it is nonzero: --no-reset stores 0 and is
    // refused here too when nothing is drawn into a window.
    if (o.resetMinutes && o.hack == Options::Hack::None) {
        return {std::nullopt,
                "--reset-minutes and --no-reset need --root, --window-id or --window"};
    }
    // --root and --window-id refuse a size, because there the saver follows the window's own.
    if (o.sizeGiven && o.renderPath.empty() && o.hack != Options::Hack::Window) {
        return {std::nullopt, "--size needs --render or --window"};
    }
    // Success is options with an empty error; each failure above is no options and a text.
    return {o, {}};
}

// An argument quoted in an error keeps its bytes but for control characters, which would break
// the line or drive the terminal: those are shown as \xNN.
std::string OneLine(const std::string& text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up, as in UTF-8, are not negative: they pass the test
    // below unchanged, and the shift yields a valid index.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            static const char digits[] = "0123456789abcdef";
            // High half first: a newline, 0x0A, becomes \x0a. A backslash itself is not escaped.
            out += {'\\', 'x', digits[c >> 4], digits[c & 15]};
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace

// Errors are cleaned in this one place, so ParseArguments may quote arguments raw; a new message
// needs no care of its own, but a line break written into it would come out as \x0a.
ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult parsed = ParseArguments(args);
    parsed.error = OneLine(parsed.error);
    return parsed;
}

// The ranges and defaults are written out by hand here: a limit changed in ParseArguments has to
// be changed here and in its error message as well. --guarded-saver is left out of the list;
// StartLock adds it when it hands the saver's command line to the guard.
std::string HelpText() {
    return "Usage: dintels [options] [command]\n"
           "A screen saver that slowly craters a grey terrain across the whole screen.\n"
           "\n"
           "Commands (letter case does not matter):\n"
           "  /s, -s, s            run the saver full screen until a key, button or move\n"
           "  /c, -c, c            open the settings, owned by the active window\n"
           "  anything else        open the settings on their own\n"
           "\n"
           "Options:\n"
           "  --lock               lock the screen: the saver full screen until the login\n"
           "                       password of the user who runs it is typed (through PAM)\n"
           "  --daemonize          with --lock or /s: exit with status 0 once the screen is\n"
           "                       locked, the lock going on in the background (for\n"
           "                       swayidle, as swaylock's -f)\n"
           "  -h, --help           show this text and exit\n"
           "  -V, --version        show the version and exit\n"
           "  --render FILE.png    run the saver without a display and write the screen\n"
           "  --size WxH           screen size for --render (1 to 16384 each; 1280x720)\n"
           "  --seed N             clock reading at the start of --render (0 to 4294967295)\n"
           "  --ticks N            timer ticks of 100 impacts for --render (600)\n"
           "  --heights FILE.pgm   with --render, also write the height field (16-bit PGM)\n"
           "  --memory-limit BYTES limit the saver's global memory\n"
           "  --root               draw into $XSCREENSAVER_WINDOW, else the root window\n"
           "  --window-id ID       draw into the X window ID (hex or decimal)\n"
           "  --window             draw into a window of its own (--size, 1280x720)\n"
           "  --reset-minutes N    with the three above: a new terrain every N minutes\n"
           "                       (1 to 65535; 0 for never) in place of the settings;\n"
           "                       given again, a 0 anywhere wins, else the last counts\n"
           "  --no-reset           with the three above: never a new terrain, whatever\n"
           "                       --reset-minutes says\n"
           "With --root, --window-id and --window the saver only draws: no input ends it,\n"
           "no password is asked; it follows the window's size and ends with the window\n"
           "or on SIGTERM. --root with --window-id draws into that window, as a preview.\n"
           "\n"
           "Environment:\n"
           "  DINTELS_DATA_DIR     the folder of the help file control.hlp, in place of\n"
           "                       share/dintels beside the program's bin folder\n"
           "  DINTELS_DPI          dots per inch (48 to 480) that size the dialogs, in\n"
           "                       place of the display's Xft.dpi (else 96)\n"
           "  WAYLAND_DISPLAY      the Wayland compositor /s runs on, before DISPLAY;\n"
           "                       empty, /s runs on the X display\n"
           "\n"
           "Exit status: 0 when the saver ends (a wake, the window gone, a saver already\n"
           "running on this display) and after --help, --version or a render; 1 when the\n"
           "settings close, by OK or Cancel alike, and when there is no X display (or\n"
           "Wayland compositor) or the screen cannot be locked; 2 for a bad or unknown\n"
           "option, or a render that cannot be written.\n"
           "\n"
           "A running saver holds a lock file per display in $XDG_RUNTIME_DIR/dintels/ and\n"
           "in ~/.cache/dintels/ ($XDG_CACHE_HOME/dintels/) alike; either held, a second\n"
           "dintels /s on that display exits at once while a lock of ours covers it.\n"
           "\n"
           "To lock the screen, use --lock: it always asks for your login password, whatever\n"
           "the settings say. Have the session start it, for example:\n"
           "  xss-lock -l -- dintels --lock    on idle, suspend and loginctl lock-session\n"
           "  xautolock -locker 'dintels --lock'\n"
           "  swayidle -w timeout 300 'dintels --lock --daemonize' \\\n"
           "    before-sleep 'dintels --lock --daemonize'    on Wayland\n"
           "and lock at once with 'xset s activate' (under xss-lock) or 'dintels --lock'.\n"
           "On Wayland the lock is the compositor's own session lock (ext-session-lock-v1:\n"
           "sway, labwc, Hyprland, river, niri, wayfire, COSMIC); where the compositor has\n"
           "none (GNOME, KDE Plasma, weston) a lock that asks a password is refused.\n";
}

} // namespace cli
