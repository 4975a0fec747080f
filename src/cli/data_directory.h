// Where the program's data files (the help file) are.
#pragma once

#include <string>

namespace cli {

std::string DataDirectory();
// $DINTELS_DATA_DIR, else share/dintels beside the binary's folder, else the configured
// installation, else the source tree's data folder.

} // namespace cli
