// The program's module: its description, its exported procedures and its resources.
#pragma once

#include "platform/kernel/module.h"

namespace resources {

constexpr const char* ModuleDescription = "SCRNSAVE :Dintels";

const win16::ModuleDefinition& DintelsModule();

} // namespace resources
