// Temporary file, flush, fsync, rename: a reader sees the old file or the whole new one.
#include "cli/output_file.h"

#include "platform/kernel/temp_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

// Only a regular file is replaced: renaming over a device or a FIFO would put a PNG there.
bool Replaceable(const std::string& path, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "'" + path + "' is not a regular file; not replacing it";
        return false;
    }
    return true;
}

} // namespace

bool OutputFile::Open(const std::string& path, std::string& error) {
    path_ = path;
    if (!Replaceable(path, error)) {
        return false;
    }
    temp_ = path + ".XXXXXX";
    int fd = win16::temp_files::Create(temp_);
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

bool OutputFile::Finish(std::string& error) {
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && fsync(fileno(stream_)) == 0;
    int saved = ok ? 0 : errno;
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    stream_ = nullptr;
    if (!ok) {
        error = "cannot write '" + path_ + "': " + std::strerror(saved ? saved : EIO);
    }
    return ok;
}

bool OutputFile::Commit(std::string& error) {
    if (!Replaceable(path_, error)) {
        return false;
    }
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        return false;
    }
    win16::temp_files::Forget(temp_);
    temp_.clear();
    return true;
}

OutputFile::~OutputFile() {
    if (stream_) {
        std::fclose(stream_);
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        win16::temp_files::Forget(temp_);
    }
}

} // namespace cli
