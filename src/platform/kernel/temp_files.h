// Temporary files that a terminating signal removes, kept in a table a signal handler can walk.
#pragma once

#include <string>

namespace win16::temp_files {

void RemoveOnSignals();
// From now on, while any temporary file exists, SIGTERM, SIGINT and SIGHUP remove them all and
// then end the process by that same signal; a signal that was ignored stays ignored.

int Create(std::string& pathTemplate);
// mkstemp on a template that ends in XXXXXX, the file noted for removal by a signal; the
// descriptor, or -1 with errno set.

void Forget(const std::string& path);
// The file was renamed into place or removed: a signal leaves that path alone from now on.

} // namespace win16::temp_files
