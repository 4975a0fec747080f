// Reads accept any bytes; writes lock, replace the file atomically and keep it private.
#include "platform/kernel/profile.h"

#include "platform/kernel/profile_override.h"
#include "platform/kernel/strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win16 {
namespace {

struct Line {
    std::string text;   // without its line end
    std::string ending; // "\n", "\r\n" or "" for a last line without one
};

std::vector<Line> SplitLines(const std::string& data) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t nl = data.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back({data.substr(start), ""});
            break;
        }
        std::size_t end = nl;
        std::string ending = "\n";
        if (end > start && data[end - 1] == '\r') {
            --end;
            ending = "\r\n";
        }
        lines.push_back({data.substr(start, end - start), ending});
        start = nl + 1;
    }
    return lines;
}

std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool SameName(std::string_view a, const char* b) {
    std::string x(a);
    return lstrcmpi(x.c_str(), b) == 0;
}

// A section header's name, or nothing when the line is not a header.
bool SectionName(const std::string& line, std::string_view& name) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') {
        return false;
    }
    std::size_t close = t.find(']');
    if (close == std::string_view::npos) {
        return false;
    }
    name = Trim(t.substr(1, close - 1));
    return true;
}

bool KeyLine(const std::string& line, std::string_view& key, std::string_view& value) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') {
        return false;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return true;
}

std::string Encode(const std::string& value) {
    bool edgeBlank = !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                        value.back() == ' ' || value.back() == '\t');
    bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return edgeBlank || quoted ? "\"" + value + "\"" : value;
}

bool ReadWhole(const std::string& path, std::string& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    data = s.str();
    return true;
}

bool Lookup(const char* file, const char* section, const char* key, std::string& out) {
    if (profile::FindOverride(file, section, key, out)) {
        return true;
    }
    std::string path = profile::PathOf(file);
    std::string data;
    if (path.empty() || !section || !key || !ReadWhole(path, data)) {
        return false;
    }
    bool inSection = false;
    for (const Line& line : SplitLines(data)) {
        std::string_view name, k, v;
        if (SectionName(line.text, name)) {
            inSection = SameName(name, section);
        } else if (inSection && KeyLine(line.text, k, v) && SameName(k, key)) {
            out.assign(v);
            return true;
        }
    }
    return false;
}

bool Printable(const char* s, bool forName) {
    for (; s && *s; ++s) {
        if (*s == '\n' || *s == '\r' || (forName && (*s == '=' || *s == ']' || *s == '['))) {
            return false;
        }
    }
    return true;
}

std::string Apply(const std::string& data, const char* section, const char* key,
                  const char* value) {
    std::vector<Line> lines = SplitLines(data);
    int sectionStart = -1, sectionEnd = -1, lastKey = -1, keyAt = -1;
    for (int i = 0; i < int(lines.size()); ++i) {
        std::string_view name, k, v;
        if (SectionName(lines[i].text, name)) {
            if (sectionStart >= 0 && sectionEnd < 0) {
                sectionEnd = i;
            }
            if (sectionStart < 0 && SameName(name, section)) {
                sectionStart = i;
                lastKey = i;
            }
        } else if (sectionStart >= 0 && sectionEnd < 0 && KeyLine(lines[i].text, k, v)) {
            lastKey = i;
            if (key && keyAt < 0 && SameName(k, key)) {
                keyAt = i;
            }
        }
    }
    if (sectionStart >= 0 && sectionEnd < 0) {
        sectionEnd = int(lines.size());
    }
    std::string entry = key && value ? std::string(Trim(key)) + "=" + Encode(value) : "";
    if (!key) {
        if (sectionStart >= 0) {
            lines.erase(lines.begin() + sectionStart, lines.begin() + sectionEnd);
        }
    } else if (keyAt >= 0) {
        if (value) {
            lines[keyAt].text = entry;
        } else {
            lines.erase(lines.begin() + keyAt);
        }
    } else if (value) {
        if (sectionStart >= 0) {
            if (lines[lastKey].ending.empty()) {
                lines[lastKey].ending = "\n";
            }
            lines.insert(lines.begin() + lastKey + 1, Line{entry, "\n"});
        } else {
            if (!lines.empty() && lines.back().ending.empty()) {
                lines.back().ending = "\n";
            }
            if (!lines.empty() && !Trim(lines.back().text).empty()) {
                lines.push_back({"", "\n"});
            }
            lines.push_back({"[" + std::string(Trim(section)) + "]", "\n"});
            lines.push_back({entry, "\n"});
        }
    }
    std::string out;
    for (const Line& l : lines) {
        out += l.text;
        out += l.ending;
    }
    return out;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

bool MakePrivateDirectory(const std::string& dir) {
    std::size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        ::mkdir(dir.substr(0, slash).c_str(), 0700);
    }
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

namespace profile {

std::string Directory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        return std::string(xdg) + "/dintels";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/dintels";
}

std::string PathOf(const char* file) {
    if (!file || !*file || std::strchr(file, '/') || std::strcmp(file, ".") == 0 ||
        std::strcmp(file, "..") == 0) {
        return {};
    }
    return Directory() + "/" + file;
}

} // namespace profile

UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue,
                          const char* file) {
    std::string value;
    if (!Lookup(file, section, key, value)) {
        return UINT(defaultValue);
    }
    // Leading digits count, as the old system read them; anything else reads as 0.
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i++] == '-';
    }
    unsigned long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = (n * 10 + unsigned(value[i] - '0')) & 0xFFFF;
    }
    return UINT(negative ? (0x10000 - n) & 0xFFFF : n);
}

INT GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* buffer, INT capacity, const char* file) {
    if (!buffer || capacity <= 0) {
        return 0;
    }
    std::string value;
    if (!Lookup(file, section, key, value)) {
        value = defaultValue ? defaultValue : "";
    }
    std::size_t n = std::min<std::size_t>(value.size(), std::size_t(capacity - 1));
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return INT(n);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    std::string path = profile::PathOf(file);
    if (path.empty() || !section || !Printable(section, true) || !Printable(key, true) ||
        !Printable(value, false)) {
        return FALSE;
    }
    std::string dir = profile::Directory();
    if (!MakePrivateDirectory(dir)) {
        return FALSE;
    }
    std::string lockPath = dir + "/." + file + ".lock";
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) {
            ::close(lock);
        }
        return FALSE;
    }
    std::string data;
    ReadWhole(path, data);
    std::string updated = Apply(data, section, key, value);
    std::string temp = dir + "/." + file + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && WriteAll(fd, updated) && ::fsync(fd) == 0;
    if (fd >= 0) {
        ok = ::close(fd) == 0 && ok;
    }
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok && fd >= 0) {
        ::unlink(temp.c_str());
    }
    if (ok) {
        int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            ::fsync(d);
            ::close(d);
        }
    }
    ::close(lock);
    return ok ? TRUE : FALSE;
}

} // namespace win16
