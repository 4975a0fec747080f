// A file that appears under its name only once it is written whole.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

class OutputFile {
  public:
    bool Open(const std::string& path, std::string& error);
    // Creates a temporary file beside `path`; false with a one-line reason when it cannot, or
    // when `path` exists and is not a regular file (a FIFO, a device, a folder).

    std::FILE* Stream() const { return stream_; }

    bool Finish(std::string& error);
    // Flushes the temporary file to the disk and closes it, not yet under its name.

    bool Commit(std::string& error);
    // Renames the finished file into place.

    ~OutputFile();
    // A file never committed is removed.

  private:
    std::string path_;
    std::string temp_;
    std::FILE* stream_ = nullptr;
};

} // namespace cli
