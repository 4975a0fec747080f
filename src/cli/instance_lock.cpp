// A locked file in $XDG_RUNTIME_DIR (else the temporary folder), per user.
#include "cli/instance_lock.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace cli {

bool TakeInstanceLock() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = runtime && runtime[0] == '/'
                           ? std::string(runtime) + "/dintels.lock"
                           : "/tmp/dintels-" + std::to_string(getuid()) + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return true; // without a lock file, no other instance can be seen
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open: the lock goes with the process
}

} // namespace cli
