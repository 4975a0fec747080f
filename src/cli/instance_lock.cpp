// One lock per user, display and host, in a folder of the user's own: no other user can hold it.
#include "cli/instance_lock.h"

#include "platform/kernel/folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cli {
namespace {

struct Place {
    std::string folder;
    std::size_t keep; // the part of `folder` that must exist already
};

// $XDG_RUNTIME_DIR/dintels, then the cache folder's dintels folder.
std::vector<Place> Places() {
    std::vector<Place> places;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        places.push_back({std::string(runtime) + "/dintels", std::string(runtime).size()});
    }
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        places.push_back({std::string(cache) + "/dintels", 0});
    } else if (std::string home = win16::folders::Home(); !home.empty()) {
        places.push_back({home + "/.cache/dintels", home.size()});
    }
    return places;
}

// ":0.1", "unix:0", ":00" and ":0" all name the display ":0": one lock per display counts.
// Under Wayland, which the saver runs on when both are set, the compositor's socket names it.
std::string DisplayName() {
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        std::string w = wayland;
        return "wayland:" + w.substr(w.rfind('/') + 1);
    }
    const char* display = std::getenv("DISPLAY");
    std::string d = display ? display : "";
    std::size_t colon = d.rfind(':');
    if (colon == std::string::npos) {
        return d;
    }
    std::string host = d.substr(0, colon), number = d.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    // The number as the X library reads it: ":01" and ":+1" are ":1".
    char* end = nullptr;
    unsigned long n = std::strtoul(number.c_str(), &end, 10);
    if (!number.empty() && end && *end == 0) {
        number = std::to_string(n);
    }
    return (host == "unix" ? "" : host) + ":" + number;
}

// A file name for the display and the host: a home folder may be shared over NFS.
std::string LockName() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string raw = DisplayName() + "@" + host, name;
    for (unsigned char c : raw) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '_' || c == ':' || c == '@';
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        name += plain ? std::string(1, char(c)) : std::string(escaped);
    }
    return name + ".lock";
}

// The folder, made if missing, when it is a real folder of this user's; -1 otherwise.
int OpenPrivateFolder(const Place& place, bool& made) {
    struct stat st;
    made = ::lstat(place.folder.c_str(), &st) != 0 && errno == ENOENT;
    std::string failedAt;
    int error = 0;
    win16::folders::MakePrivate(place.folder, place.keep, failedAt, error);
    int fd = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() ||
                    ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Held {
    int folder, file;
    bool madeFolder;
    std::string name;
};
std::vector<Held> held; // the locks this process holds

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Outcome { Locked, HeldByOther, Unusable, Removed };

// Opens and locks the file in the folder. A saver that ends well removes its file while it
// holds the lock, so a file found gone (or replaced) once locked, or while held, was given up:
// Removed, and the caller tries again.
Outcome LockFileIn(int folder, const std::string& name, int& fd) {
    fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == ENOENT ? Outcome::Removed : Outcome::Unusable; // ENOENT: the folder went
    }
    struct stat st, named;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return Outcome::Unusable;
    }
    bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno != EWOULDBLOCK) {
        return Outcome::Unusable;
    }
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, named)) {
        return Outcome::Removed;
    }
    if (!locked) {
        return Outcome::HeldByOther;
    }
    return Outcome::Locked;
}

// 1: locked here; 0: another saver holds it; -1: this place cannot be used.
int LockIn(const Place& place, const std::string& name) {
    // Each retry follows a saver that ended between our opening its file and locking it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool made = false;
        int folder = OpenPrivateFolder(place, made);
        if (folder < 0) {
            return -1;
        }
        int fd = -1;
        Outcome outcome = LockFileIn(folder, name, fd);
        if (outcome == Outcome::Locked) {
            // Both descriptors stay open: the lock goes with the process.
            held.push_back({folder, fd, made, name});
            return 1;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        ::close(folder);
        if (outcome != Outcome::Removed) {
            return outcome == Outcome::HeldByOther ? 0 : -1;
        }
    }
    return -1;
}

} // namespace

bool TakeInstanceLock() {
    // Every place that can be had is locked, so that a second saver started without
    // XDG_RUNTIME_DIR (or with it) still finds the first.
    std::string name = LockName();
    for (const Place& place : Places()) {
        if (LockIn(place, name) == 0) {
            return false;
        }
    }
    return true; // without any private place the saver runs without the single-instance check
}

bool KeepInstanceLockAcrossExec(wire::HeldLockFile (&files)[2]) {
    std::size_t n = 0;
    for (const Held& lock : held) {
        if (::fcntl(lock.file, F_SETFD, 0) != 0 || ::fcntl(lock.folder, F_SETFD, 0) != 0) {
            return false;
        }
        // A name longer than a folder entry's could not have been locked: it always fits.
        if (n < std::size(files) && lock.name.size() < sizeof files[n].name) {
            files[n].folder = lock.folder;
            files[n].file = lock.file;
            files[n].madeFolder = lock.madeFolder;
            lock.name.copy(files[n].name, lock.name.size());
            ++n;
        }
    }
    return true;
}

} // namespace cli
