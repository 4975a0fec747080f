// Feeds the settings file's reader and writer any file and any section, key and value: a value
// written reads back as it was written, and a name that would read back otherwise is refused.
#include "platform/kernel/profile.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr char File[] = "fuzz.ini";

// Names the reader trims, or takes for the start of a comment, cannot be stored as they are.
bool ReadsBackOtherwise(const std::string& name) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !name.empty() && (name.front() == ';' || blank(name.front()) || blank(name.back()));
}

// The next part of the input, up to a zero byte or its end.
std::string Part(std::string_view& rest) {
    std::size_t end = rest.find('\0');
    std::string part(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return part;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder in memory where there is one: every write is flushed to the disk.
    static std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    folder += "/dintels-fuzz-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::abort();
    }
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return 0;
}

// The input is the file, the section, the key and the value, apart by zero bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string file = Part(rest), section = Part(rest), key = Part(rest), value = Part(rest);
    std::string path = win16::profile::Directory() + "/" + File;
    if (win16::WritePrivateProfileString("S", "k", "v", File)) { // makes the folder
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
    }
    bool written =
        win16::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), File);
    if (written && (ReadsBackOtherwise(section) || ReadsBackOtherwise(key))) {
        std::abort(); // a name stored as something else
    }
    if (written) {
        std::string back(value.size() + 2, '\0');
        int n = win16::GetPrivateProfileString(section.c_str(), key.c_str(), "\x01unset",
                                               back.data(), int(back.size()), File);
        if (back.substr(0, std::size_t(n)) != value) {
            std::abort(); // written, but read back otherwise
        }
    }
    return 0;
}
