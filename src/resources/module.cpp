// The table of exports by name, which GetProcAddress on the program's instance resolves.
#include "resources/module.h"

#include "framework/help_hook.h"
#include "password/change_password.h"
#include "password/login_prompt.h"
#include "password/prompt.h"
#include "resources/dialogs.h"
#include "resources/strings.h"
#include "saver/config_dialog.h"
#include "saver/saver_proc.h"

namespace resources {
namespace {

using win16::AsFarProc;

// Gathers what the platform is told about the program: this table pairs each exported name with
// its procedure, and DintelsModule joins it to the description, the strings and the dialogs. The
// procedures differ in signature, so AsFarProc brings them to one common type.
const win16::ExportEntry Exports[] = {
    {"SCREENSAVERPROC", AsFarProc(saver::SCREENSAVERPROC)},
    {"SCREENSAVERCONFIGUREDIALOG", AsFarProc(saver::SCREENSAVERCONFIGUREDIALOG)},
    {"DLGRELATED", AsFarProc(saver::DLGRELATED)},
    {"HELPMESSAGEFILTERHOOKFUNCTION", AsFarProc(framework::HELPMESSAGEFILTERHOOKFUNCTION)},
    {"DLGGETPASSWORD", AsFarProc(password::DLGGETPASSWORD)},
    {"DLGINVALIDPASSWORD", AsFarProc(password::DLGINVALIDPASSWORD)},
    {"DLGGETLOGINPASSWORD", AsFarProc(password::DLGGETLOGINPASSWORD)},
    {"DLGCHANGEPASSWORD", AsFarProc(password::DLGCHANGEPASSWORD)},
};

} // namespace

const win16::ModuleDefinition& DintelsModule() {
    // Built on the first call and kept until the program ends, so each caller gets a reference to
    // the same object.
    static const win16::ModuleDefinition module{ModuleDescription, Exports, StringTable(),
                                                DialogTemplates()};

    return module;
}

} // namespace resources
