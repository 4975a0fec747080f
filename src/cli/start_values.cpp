// The stored texts, raw, with the names the program's string table gives them.
#include "cli/start_values.h"

#include "password/password_check.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/profile_override.h"
#include "resources/strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

using win16::profile::Found;

// Walks the string table for the id. An unknown id gives an empty text and not null, so callers
// use the result unchecked.
const char* Text(win16::UINT id) {
    for (const win16::StringResource& s : resources::StringTable()) {
        if (s.id == id) {
            return s.text;
        }
    }
    return "";
}

// Copies at most N - 1 bytes and always ends with a zero; N comes from the array, so the 21-byte
// password buffer keeps 20 bytes.
template <std::size_t N> void Keep(const std::string& text, char (&buffer)[N]) {
    std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

} // namespace

StartValues ReadStartValues() {
    StartValues v;
    const char* file = Text(resources::StrProfileFile);
    std::string text, password;
    Found pwProtected = win16::profile::Read(file, Text(resources::StrProfileSection),
                                             Text(resources::StrPWProtectedKey), text);
    Found stored = win16::profile::Read(file, Text(resources::StrPasswordSection),
                                        Text(resources::StrPasswordKey), password);
    // A key that is merely absent still counts as read; the two found flags record that
    // separately.
    v.read = pwProtected != Found::Unreadable && stored != Found::Unreadable;
    v.protectedFound = pwProtected == Found::Present;
    // A text of 16 bytes or more leaves no room for the final zero. Cutting it could change its
    // number: fifteen zeros and a 1 would become 0.
    if (text.size() >= sizeof v.pwProtected) {
        text = std::to_string(win16::profile::NumberOf(text));
    }
    Keep(text, v.pwProtected);
    v.passwordFound = stored == Found::Present;
    Keep(password, v.password);
    std::string check;
    // Does not affect v.read; without a stored check the buffer stays empty.
    if (win16::profile::Read(file, Text(resources::StrProfileSection), password::PasswordCheckKey,
                             check) == Found::Present) {
        Keep(check, v.check);
    }
    return v;
}

// Sets reason only when it returns true. It tries a real open, since stat can succeed on a file
// whose permissions forbid reading.
bool SettingsUnreadable(std::string& reason) {
    std::string path = win16::profile::PathOf(Text(resources::StrProfileFile));
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return false; // never written: the defaults hold
    }
    if (!S_ISREG(st.st_mode)) {
        reason = path + " is not a file";
        return true;
    }
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the stat.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = path + ": " + std::strerror(errno);
        return true;
    }
    ::close(fd);
    return false;
}

// Uses the same file, section and key names as ReadStartValues, so a key changed there must change
// here too or its override misses.
void KeepProtectionForTheLock(bool protect) {
    const char* file = Text(resources::StrProfileFile);
    win16::profile::SetOverride(file, Text(resources::StrProfileSection),
                                Text(resources::StrPWProtectedKey), protect ? "1" : "0");
    win16::profile::SetOverride(file, Text(resources::StrPasswordSection),
                                Text(resources::StrPasswordKey), "");
    win16::profile::SetOverride(file, Text(resources::StrProfileSection),
                                password::PasswordCheckKey, "");
}

} // namespace cli
