// The version comes from the project's CMakeLists.txt, so the program and package agree.
#include "cli/version.h"

#include "resources/module.h"

namespace cli {

std::string VersionText() {
    return std::string("dintels ") + DINTELS_VERSION + " (" + resources::ModuleDescription +
           ")\n"
           "Copyright (c) The Dintels developers. Released under the MIT licence; no warranty.\n";
}

} // namespace cli
