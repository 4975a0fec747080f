// Temporary file, flush, fsync, rename: a reader sees the old file or the whole new one.
#include "cli/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

bool OutputFile::Open(const std::string& path, std::string& error) {
    path_ = path;
    temp_ = path + ".XXXXXX";
    int fd = mkstemp(temp_.data());
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        temp_.clear();
        return false;
    }
    // mkstemp makes the file private; give it the mode a plain new file would have.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        close(fd);
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string& error) {
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && fsync(fileno(stream_)) == 0;
    int saved = errno;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(ok ? errno : saved);
        return false;
    }
    temp_.clear();
    return true;
}

OutputFile::~OutputFile() {
    if (stream_) {
        std::fclose(stream_);
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
    }
}

} // namespace cli
