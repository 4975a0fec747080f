// Program modules: the description, exported procedures and string resources of the program.
#pragma once

#include "platform/types.h"

#include <span>

namespace win16 {

struct ExportEntry {
    const char* name;
    FARPROC procedure;
};

struct StringResource {
    UINT id;
    const char* text;
};

struct DialogTemplate;

struct ModuleDefinition {
    const char* description;
    std::span<const ExportEntry> exports;
    std::span<const StringResource> strings;
    std::span<const DialogTemplate* const> dialogs;
};

HINSTANCE LoadProgramModule(const ModuleDefinition* module);
// Makes the program's module known to the platform and returns its instance handle.

const ModuleDefinition* ModuleOf(HINSTANCE instance);
// The definition behind an instance, or null.

FARPROC MakeProcInstance(FARPROC procedure, HINSTANCE instance);
// A callable instance of the procedure for the instance; null when it cannot be made.

void FreeProcInstance(FARPROC procedure);
// Releases an instance MakeProcInstance made.

FARPROC GetProcAddress(HMODULE module, const char* name);
// The module's exported procedure of that name, or null; null for module 0.

INT LoadString(HINSTANCE instance, UINT id, char* buffer, INT capacity);
// Copies string resource `id`, cut to capacity - 1 bytes; returns the bytes copied, 0 if none.

template <class F> FARPROC AsFarProc(F procedure) {
    return reinterpret_cast<FARPROC>(procedure);
}
template <class F> F FromFarProc(FARPROC procedure) {
    return reinterpret_cast<F>(procedure);
}

namespace module {

void Reset();

int LiveProcInstances();

void FailNextProcInstance();
// Makes the next MakeProcInstance fail. Only tests use this.

HMODULE InstallPenExtension(FARPROC registerPenApp);
// Pretends a pen extension is installed with this registration entry (0 removes it). Tests only.

HMODULE PenExtension();

} // namespace module
} // namespace win16
