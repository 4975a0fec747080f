// The home folder never comes from the current folder: a missing HOME means the password database.
#include "platform/kernel/folders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win16::folders {

// Finds the user's home folder and makes private folders below a base. The database lookup takes
// the entry of the effective user and returns its folder unjudged; Home prefers an absolute HOME
// and applies its checks to the database answer only as a fallback. MakePrivate works on a path
// alone and reports failure through its output arguments.
std::string HomeFromPasswordDatabase() {
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir) {
        return {};
    }
    return found->pw_dir;
}

std::string Home() {
    const char* env = std::getenv("HOME");
    if (env && env[0] == '/') {
        return env;
    }
    std::string home = HomeFromPasswordDatabase();
    return home.empty() || home[0] != '/' || home == "/nonexistent" ? std::string() : home;
}

bool MakePrivate(const std::string& path, std::size_t keep, std::string& failedAt, int& error) {
    struct stat st;
    // With "/home/u/.config/dintels" and keep 7 the prefixes are "/home/u/.config" and then, at
    // npos, the whole path.
    for (std::size_t end = path.find('/', keep + 1);; end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        if (prefix.size() > keep && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            // mkdir can fail on an existing folder with another error than EEXIST, so only a
            // prefix that is no folder ends the walk.
            if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                failedAt = prefix;
                return false;
            }
        }
        if (end == std::string::npos) {
            break;
        }
    }
    int e = ::stat(path.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (e != 0) {
        error = e;
        failedAt = path;
    }
    return e == 0;
}

} // namespace win16::folders
