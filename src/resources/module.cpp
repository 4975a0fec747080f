// The table of exports by name, which GetProcAddress on the program's instance resolves.
#include "resources/module.h"

#include "framework/help_hook.h"
#include "resources/strings.h"
#include "saver/config_dialog.h"
#include "saver/saver_proc.h"

namespace resources {
namespace {

using win16::AsFarProc;

const win16::ExportEntry Exports[] = {
    {"SCREENSAVERPROC", AsFarProc(saver::SCREENSAVERPROC)},
    {"SCREENSAVERCONFIGUREDIALOG", AsFarProc(saver::SCREENSAVERCONFIGUREDIALOG)},
    {"HELPMESSAGEFILTERHOOKFUNCTION", AsFarProc(framework::HELPMESSAGEFILTERHOOKFUNCTION)},
};

} // namespace

const win16::ModuleDefinition& DintelsModule() {
    static const win16::ModuleDefinition module{ModuleDescription, Exports, StringTable(), {}};
    return module;
}

} // namespace resources
