// Procedure instances are plain addresses; the platform only counts them, so leaks show.
#include "platform/kernel/module.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace win16 {
namespace {

// Keeps one program module and finds its exports and strings by a fixed instance handle.
// LoadProgramModule must come first: until then ModuleOf gives null and the lookups built on it
// find nothing. A procedure instance is the procedure's own address, noted in a list so that those
// not yet freed can be counted. The pen extension has a handle of its own, which GetProcAddress
// checks before the program's exports.
constexpr HINSTANCE ProgramInstance = 0x0100;
constexpr HMODULE PenModule = 0x0200;

struct State {
    const ModuleDefinition* program = nullptr;
    std::vector<FARPROC> procInstances;
    bool failNext = false;
    FARPROC penEntry = nullptr;
};

State state;

} // namespace

HINSTANCE LoadProgramModule(const ModuleDefinition* module) {
    state.program = module;
    return ProgramInstance;
}

const ModuleDefinition* ModuleOf(HINSTANCE instance) {
    return instance == ProgramInstance ? state.program : nullptr;
}

FARPROC MakeProcInstance(FARPROC procedure, HINSTANCE instance) {
    // The exchange stands last, so a call refused for a null procedure or unknown instance does
    // not use up the requested failure.
    if (!procedure || !ModuleOf(instance) || std::exchange(state.failNext, false)) {
        return nullptr;
    }
    state.procInstances.push_back(procedure);
    return procedure;
}

void FreeProcInstance(FARPROC procedure) {
    auto it = std::find(state.procInstances.begin(), state.procInstances.end(), procedure);
    if (it != state.procInstances.end()) {
        // One entry goes per call: a procedure made twice stays counted until it is freed twice.
        state.procInstances.erase(it);
    }
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!name) {
        return nullptr;
    }
    if (module == PenModule && state.penEntry && std::strcmp(name, "RegisterPenApp") == 0) {
        return state.penEntry;
    }
    const ModuleDefinition* def = ModuleOf(module);
    if (!def) {
        return nullptr;
    }
    for (const ExportEntry& e : def->exports) {
        if (std::strcmp(e.name, name) == 0) {
            return e.procedure;
        }
    }
    return nullptr;
}

INT LoadString(HINSTANCE instance, UINT id, char* buffer, INT capacity) {
    const ModuleDefinition* def = ModuleOf(instance);
    if (!def || !buffer || capacity <= 0) {
        return 0;
    }
    for (const StringResource& s : def->strings) {
        if (s.id == id) {
            // One byte is kept for the terminator: capacity 4 cuts "abcdef" to "abc" and returns
            // 3.
            std::size_t n = std::min<std::size_t>(std::strlen(s.text), std::size_t(capacity - 1));
            std::memcpy(buffer, s.text, n);
            buffer[n] = 0;
            return INT(n);
        }
    }
    buffer[0] = 0;
    return 0;
}

namespace module {

void Reset() {
    // The program is carried over, so its instance handle still works after the reset.
    const ModuleDefinition* program = state.program;
    state = State{};
    state.program = program;
}

int LiveProcInstances() {
    return int(state.procInstances.size());
}

void FailNextProcInstance() {
    state.failNext = true;
}

HMODULE InstallPenExtension(FARPROC registerPenApp) {
    state.penEntry = registerPenApp;
    return registerPenApp ? PenModule : 0;
}

HMODULE PenExtension() {
    return state.penEntry ? PenModule : 0;
}

} // namespace module
} // namespace win16
