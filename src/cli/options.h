// The command line: options begin with "--", the first other argument is the command text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
    bool help = false;
    bool version = false;
    std::string renderPath; // --render: run headless and write the screen here
    std::string heightsPath;
    int width = 1280;
    int height = 720;
    bool sizeGiven = false;
    std::uint32_t seed = 0;
    std::uint64_t ticks = 600;
    std::size_t memoryLimit = 0; // 0: the platform's default
    enum class Hack { None, Root, WindowId, Window };
    Hack hack = Hack::None; // draw into a window, as a screen-saver daemon runs its hacks
    std::uint32_t windowId = 0;
    std::optional<unsigned> resetMinutes; // hack modes: minutes between resets, 0 for never
    std::string command;                  // passed to SaverMain as it stands
    bool lock = false;         // --lock: the saver as a lock by the user's login password
    bool daemonize = false;    // --daemonize: return once the screen is locked, the lock going on
    bool guardedSaver = false; // started by the lock's guard, whose socket is descriptor 3
};

struct ParseResult {
    std::optional<Options> options;
    std::string error; // one line, when options is empty
};

ParseResult ParseOptions(const std::vector<std::string>& args);
// Reads the arguments after the program's name.

std::string HelpText();

} // namespace cli
