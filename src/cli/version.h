// What --version says: the version the build was configured with, and the licence.
#pragma once

#include <string>

namespace cli {

std::string VersionText();
// "dintels VERSION (MODULE DESCRIPTION)" and a licence line, each ending in a newline.

} // namespace cli
