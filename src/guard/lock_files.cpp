// The instance-lock files go while they are locked, so that no two savers hold a lock at once.
#include "guard/lock_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace guard {

namespace {

bool Names(int folder, const char* name, const struct stat& file) {
    struct stat named;
    return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == file.st_dev && named.st_ino == file.st_ino;
}

// The folder itself, from its parent, when it is empty; a folder with files in it stays.
void RemoveFolder(int folder) {
    int parent = ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (parent >= 0 && ::fstat(folder, &st) == 0 && Names(parent, "dintels", st)) {
        ::unlinkat(parent, "dintels", AT_REMOVEDIR);
    }
    if (parent >= 0) {
        ::close(parent);
    }
}

} // namespace

void RemoveLockFiles(const wire::HeldLockFile (&files)[2]) {
    for (const wire::HeldLockFile& held : files) {
        struct stat st;
        if (held.file < 0 || held.folder < 0 || ::fstat(held.file, &st) != 0 ||
            !Names(held.folder, held.name, st)) {
            continue;
        }
        ::unlinkat(held.folder, held.name, 0);
        if (held.madeFolder) {
            RemoveFolder(held.folder);
        }
    }
}

} // namespace guard
