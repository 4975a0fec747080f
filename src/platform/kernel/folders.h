// The user's own folders: the home folder, and private folders made on demand below a base.
#pragma once

#include <string>

namespace win16::folders {

std::string Home();
// $HOME when it is an absolute path, else the home folder in the password database; empty when
// that one is unusable (none, not absolute, or "/nonexistent").

std::string HomeFromPasswordDatabase();
// The password database's home folder of this user as it stands, usable or not.

bool MakePrivate(const std::string& path, std::size_t keep, std::string& failedAt, int& error);
// Makes each missing folder of `path` past its first `keep` bytes with mode 0700; true when
// `path` is then a folder. On failure, the folder that could not be made and errno.

} // namespace win16::folders
