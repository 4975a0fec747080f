// Reads accept any bytes; writes lock, replace the file atomically and keep it private.
#include "platform/kernel/profile.h"

#include "platform/kernel/folders.h"
#include "platform/kernel/profile_override.h"
#include "platform/kernel/strings.h"
#include "platform/kernel/temp_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win16 {
namespace {

// Some editors put a UTF-8 byte-order mark first: it is not part of the first line's text.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// Text and line end are kept apart so that an edit can change the one and leave the other; text
// plus ending of each line in turn gives back the file byte for byte.
struct Line {
    std::string text;   // without its line end
    std::string ending; // "\n", "\r\n" or "" for a last line without one
};

// A write in progress: the lock is held from reading the file until it is replaced.
struct Edit {
    std::string target; // the file replaced: the profile file, or what its link points to
    bool mark = false;  // the file began with a byte-order mark
    std::string body;   // the file after the mark
    // -1 while no lock is held. An Edit has no destructor that closes it, so each path out of a
    // write must end in Release or Commit.
    int lock = -1;
};

// A batch keeps its file in memory: batch.lock stays -1 until the first held write reads the file.
// batchFailed sticks once one held write fails, and EndBatch then stores nothing.
struct ProfileState {
    profile::WriteFailure failure;
    bool batching = false, batchFailed = false;
    std::string batchFile;
    Edit batch;
};

ProfileState state;

// "a\r\nb" gives {"a", "\r\n"} and {"b", ""}. Empty data gives no lines, and a final line end does
// not add an empty line after it.
std::vector<Line> SplitLines(std::string_view data) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t nl = data.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back({std::string(data.substr(start)), ""});
            break;
        }
        std::size_t end = nl;
        std::string ending = "\n";
        // Only a '\r' directly before the '\n' belongs to the line end. The test end > start keeps
        // an empty line from looking at the byte of the line before.
        if (end > start && data[end - 1] == '\r') {
            --end;
            ending = "\r\n";
        }
        lines.push_back({std::string(data.substr(start, end - start)), ending});
        start = nl + 1;
    }
    return lines;
}

// The result is a view into s, so the text behind it must outlive it. Only spaces and tabs count
// as blank.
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

// lstrcmpi needs a terminated string, which a view into a line is not, hence the copy. Letter case
// does not count in the comparison.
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
    // Text after the bracket is ignored: "[ Main ] x" gives "Main". The name points into line and
    // is valid only as long as that string is.
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Splits at the first '=', so "a=b=c" is key "a" with value "b=c". Both results are views into
// line, and they are set only when it returns true.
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
    // One pair of quotes comes off, after the trimming, so blanks inside the quotes survive. This
    // is the reverse of Encode; a lone quote character is left as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return true;
}

// Adds quotes where KeyLine would otherwise change the value: blanks at an edge would be trimmed,
// and quotes of its own would be stripped. So "x" with its quotes is stored as ""x"" and reads
// back with one pair.
std::string Encode(const std::string& value) {
    bool edgeBlank = !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                        value.back() == ' ' || value.back() == '\t');
    bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return edgeBlank || quoted ? "\"" + value + "\"" : value;
}

// The name is appended to the settings folder, so a slash, "." or ".." would make it mean
// something other than a file directly in that folder. Null and empty names are refused too.
bool BareName(const char* file) {
    return file && *file && !std::strchr(file, '/') && std::strcmp(file, ".") != 0 &&
           std::strcmp(file, "..") != 0;
}

// keep tells MakePrivate how much of the path it must not create. With $XDG_CONFIG_HOME it is 0,
// so the whole path may be made; otherwise it is the length of the home folder, which has to exist
// already. A relative $XDG_CONFIG_HOME is ignored.
std::string FolderBelow(std::size_t& keep) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        keep = 0;
        return std::string(xdg) + "/dintels";
    }
    std::string home = folders::Home();
    keep = home.size();
    return home.empty() ? home : home + "/.config/dintels";
}

// The whole of a regular file, or false with errno (0 for a file that is not a regular one,
// which is never read: a FIFO would block and a device may never end).
bool ReadWhole(const std::string& path, std::string& data) {
    data.clear();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could turn it down.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : 0;
        return false;
    }
    // The size only saves reallocations. The loop reads until read returns 0, so a file that grows
    // meanwhile is still read to its end.
    data.reserve(std::size_t(st.st_size));
    std::vector<char> chunk(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // close may change errno, and callers tell a missing file from a failed read by it, so
            // it is saved across the call.
            int error = errno;
            ::close(fd);
            errno = error;
            return n == 0;
        }
        data.append(chunk.data(), std::size_t(n));
    }
}

// substr clamps to the data's length, so data shorter than the mark compares unequal and comes
// back whole.
std::string_view WithoutMark(std::string_view data) {
    return data.substr(0, ByteOrderMark.size()) == ByteOrderMark ? data.substr(ByteOrderMark.size())
                                                                 : data;
}

// The first match in file order wins, and a section that appears twice is searched in both places.
// out is left alone when nothing matches.
bool Find(std::string_view data, const char* section, const char* key, std::string& out) {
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

// An override hides the file entirely. An absent key and an unreadable file both give false, so
// the callers fall back to their default for either.
bool Lookup(const char* file, const char* section, const char* key, std::string& out) {
    if (profile::FindOverride(file, section, key, out)) {
        return true;
    }
    return profile::Read(file, section, key, out) == profile::Found::Present;
}

// A name is stored only as the reader reads it back: none with a blank at either end (which the
// reader trims) and none that begins a comment.
bool Printable(const char* s, bool forName) {
    // A null counts as empty and passes, since a null key or value is a request to remove
    // something.
    std::size_t n = s ? std::strlen(s) : 0;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (forName && n && (s[0] == ';' || blank(s[0]) || blank(s[n - 1]))) {
        return false;
    }
    for (; s && *s; ++s) {
        // A line end would split the entry into two lines. In a name, '=' would move the split
        // between key and value, and brackets could turn the line into a header or cut the header
        // short.
        if (*s == '\n' || *s == '\r' || (forName && (*s == '=' || *s == ']' || *s == '['))) {
            return false;
        }
    }
    return true;
}

// New lines end as the file's first line does, so that a file kept with CRLF stays so.
std::string LineEndOf(const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        if (!l.ending.empty()) {
            return l.ending;
        }
    }
    return "\n";
}

// Works on a list of lines and joins them again, so lines it does not touch keep their bytes. One
// pass finds the positions, then one of these happens: the section goes, the key's line is
// replaced or removed, or a new entry is inserted. Removing a key or section that is not there
// changes nothing.
std::string Apply(const std::string& data, const char* section, const char* key,
                  const char* value) {
    std::vector<Line> lines = SplitLines(data);
    const std::string nl = LineEndOf(lines);
    // -1 means not found. sectionEnd is one past the section's last line, and lastKey is the line
    // after which a new entry goes.
    int sectionStart = -1, sectionEnd = -1, lastKey = -1, keyAt = -1;
    for (int i = 0; i < int(lines.size()); ++i) {
        std::string_view name, k, v;
        if (SectionName(lines[i].text, name)) {
            if (sectionStart >= 0 && sectionEnd < 0) {
                sectionEnd = i;
            }
            // Only the first section of this name is edited. lastKey starts at the header, so a
            // section without keys gets its first entry directly below it.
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
            // Everything up to the next header goes, including comments and blank lines.
            lines.erase(lines.begin() + sectionStart, lines.begin() + sectionEnd);
        }
    } else if (keyAt >= 0) {
        if (value) {
            // Only the text changes; the line keeps its own line end.
            lines[keyAt].text = entry;
        } else {
            lines.erase(lines.begin() + keyAt);
        }
    } else if (value) {
        if (sectionStart >= 0) {
            // A last line without a line end needs one first, or the new entry would run on in the
            // same line.
            if (lines[lastKey].ending.empty()) {
                lines[lastKey].ending = nl;
            }
            // Inserting after the last key keeps the blank lines before the next section in place:
            // adding y=2 to A in the lines [A], x=1, blank, [B] gives lastKey 1, so it goes in at
            // index 2, above the blank line.
            lines.insert(lines.begin() + lastKey + 1, Line{entry, nl});
        } else {
            if (!lines.empty() && lines.back().ending.empty()) {
                lines.back().ending = nl;
            }
            // A blank line sets the new section apart, unless the file is empty or already ends in
            // a blank line.
            if (!lines.empty() && !Trim(lines.back().text).empty()) {
                lines.push_back({"", nl});
            }
            lines.push_back({"[" + std::string(Trim(section)) + "]", nl});
            lines.push_back({entry, nl});
        }
    }
    std::string out;
    for (const Line& l : lines) {
        out += l.text;
        out += l.ending;
    }
    return out;
}

// write may take only part of the data, so the loop goes on from done until all of it is written.
// On failure errno is left for the caller.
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

// Records the reason for LastWriteFailure and returns false, so that callers can return its result
// directly. Pass a saved errno, since a Release in between may change it.
bool Fail(profile::Failure what, int error, const std::string& path) {
    state.failure = {what, error, path};
    return false;
}

// Closing the descriptor gives up the flock. Setting it to -1 makes a second call harmless, where
// closing the same number again could hit a file opened since.
void Release(Edit& e) {
    if (e.lock >= 0) {
        ::close(e.lock);
        e.lock = -1;
    }
}

// Follows symbolic links to the file they name: a link stays, the file it names is replaced.
bool FollowLinks(std::string path, std::string& target) {
    // The limit ends a loop of links that point at each other, which then fails with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true; // a missing file, or one that cannot be seen, is for the read to judge
        }
        std::string next(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), next.data(), next.size());
        if (n < 0) {
            return false;
        }
        // readlink adds no terminator and returns the length, so the buffer is cut to it.
        next.resize(std::size_t(n));
        // A relative link counts from the folder that holds the link: /c/a.ini pointing to
        // ../d/b.ini becomes /c/../d/b.ini.
        path = next.front() == '/' ? next : path.substr(0, path.rfind('/') + 1) + next;
    }
    errno = ELOOP;
    return false;
}

// Takes the writer's lock and reads the file; a file that exists but cannot be read is never
// replaced, since what it holds would be lost.
bool Begin(Edit& e, const char* file) {
    std::size_t keep = 0;
    std::string folder = FolderBelow(keep), failedAt;
    int error = 0;
    if (folder.empty()) {
        return Fail(profile::Failure::NoHome, ENOENT, folders::HomeFromPasswordDatabase());
    }
    // This comes before the lock, because the lock file lives in the folder.
    if (!folders::MakePrivate(folder, keep, failedAt, error)) {
        return Fail(profile::Failure::Folder, error, failedAt);
    }
    // The lock is on a file of its own, since Commit replaces the profile file by a rename: a lock
    // on the old file would not keep out a writer that opens the new one.
    std::string lockPath = folder + "/." + file + ".lock";
    e.lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_EX waits until another writer is done. The file is read only after that, so the edit
    // builds on what that writer stored.
    if (e.lock < 0 || ::flock(e.lock, LOCK_EX) != 0) {
        error = errno;
        Release(e);
        return Fail(profile::Failure::Lock, error, lockPath);
    }
    std::string path = folder + "/" + file, data;
    if (!FollowLinks(path, e.target)) {
        error = errno;
        Release(e);
        return Fail(profile::Failure::Read, error, path);
    }
    // A missing file leaves data empty and the edit starts from nothing, which is how a new
    // profile file comes about. Any other failure stops the write; errno 0 here means the target
    // is not a regular file.
    if (!ReadWhole(e.target, data) && errno != ENOENT) {
        error = errno;
        Release(e);
        return Fail(error ? profile::Failure::Read : profile::Failure::NotAFile, error, e.target);
    }
    std::string_view body = WithoutMark(data);
    // The mark is remembered so that Commit can put it back; the first line is then parsed without
    // it.
    e.mark = body.size() != data.size();
    e.body.assign(body);
    return true;
}

// The pattern is the prefix plus the six characters that stand in for XXXXXX in WriteBeside. The
// lock file has only four characters, "lock", after the same prefix, so it does not match.
bool StaleTempName(std::string_view name, const std::string& prefix) {
    return name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix &&
           std::all_of(name.begin() + prefix.size(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Temporary files of a writer killed outright; the lock says that no other writer is at work.
void RemoveStaleTemps(const std::string& folder, const std::string& name) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        return;
    }
    std::string prefix = "." + name + ".";
    // A matching name is not enough: the entry must also be a regular file, not a link to one, and
    // belong to this user.
    while (dirent* entry = ::readdir(d)) {
        struct stat st;
        if (StaleTempName(entry->d_name, prefix) &&
            ::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            ::unlinkat(::dirfd(d), entry->d_name, 0);
        }
    }
    ::closedir(d);
}

// The new contents in a private temporary file beside the target, flushed to the disk.
bool WriteBeside(const std::string& folder, const std::string& name, const std::string& data,
                 std::string& temp, int& error) {
    // In the target's own folder the temporary file is on the same file system, which rename needs
    // to swap it in as one step.
    temp = folder + "/." + name + ".XXXXXX";
    int fd = temp_files::Create(temp);
    if (fd < 0) {
        error = errno;
        return false;
    }
    // The fsync comes before Commit's rename, so that a crash cannot leave the new name on
    // contents that never reached the disk.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    error = ok ? 0 : errno;
    // close can report a late write error, which counts as a failed write. An earlier error is
    // kept, as it is the cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        // The name is forgotten here on failure; on success it stays registered until Commit has
        // renamed or removed the file.
        temp_files::Forget(temp);
    }
    return ok;
}

// Renames the new contents over the target, then releases the lock.
bool Commit(Edit& e) {
    std::size_t slash = e.target.rfind('/');
    std::string folder = e.target.substr(0, slash), name = e.target.substr(slash + 1), temp;
    RemoveStaleTemps(folder, name);
    std::string data = (e.mark ? std::string(ByteOrderMark) : std::string()) + e.body;
    int error = 0;
    bool written = WriteBeside(folder, name, data, temp, error);
    // Readers take no lock: with the rename they find either the whole old file or the whole new
    // one.
    bool replaced = written && ::rename(temp.c_str(), e.target.c_str()) == 0;
    if (written && !replaced) {
        error = errno;
        ::unlink(temp.c_str());
    }
    if (written) {
        temp_files::Forget(temp);
    }
    Release(e);
    if (!replaced) {
        return Fail(written ? profile::Failure::Replace : profile::Failure::Write, error, e.target);
    }
    // Flushing the folder makes the rename itself last through a crash. Its result is not checked,
    // since the new contents are in place by now.
    int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    state.failure = {};
    return true;
}

} // namespace

namespace profile {

// Works out the path only and creates nothing; keep matters just to Begin, which makes the folder.
std::string Directory() {
    std::size_t keep = 0;
    return FolderBelow(keep);
}

std::string PathOf(const char* file) {
    std::string folder = BareName(file) ? Directory() : std::string();
    return folder.empty() ? folder : folder + "/" + file;
}

// Opens and parses the file on each call, so changes by other programs show at once, while writes
// held in a batch do not show until EndBatch. value is set only for Present.
Found Read(const char* file, const char* section, const char* key, std::string& value) {
    if (!BareName(file) || !section || !key) {
        return Found::Absent;
    }
    std::string path = PathOf(file), data;
    if (path.empty() || !ReadWhole(path, data)) {
        return Found::Unreadable;
    }
    return Find(WithoutMark(data), section, key, value) ? Found::Present : Found::Absent;
}

UINT NumberOf(std::string_view value) {
    // Leading digits count, as the old system read them; anything else reads as 0.
    std::size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        // Steps over a sign of either kind; only '-' has an effect.
        negative = value[i++] == '-';
    }
    unsigned long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        // Keeping 16 bits at each step prevents overflow however many digits follow: "65537" gives
        // 1.
        n = (n * 10 + unsigned(value[i] - '0')) & 0xFFFF;
    }
    // A negative number becomes its 16-bit two's complement: "-1" gives 65535. The mask matters
    // for "-0", where 0x10000 - 0 would not fit in 16 bits.
    return UINT(negative ? (0x10000 - n) & 0xFFFF : n);
}

void BeginBatch(const char* file) {
    // A batch still open is dropped with its held writes, and its lock is let go so that the new
    // batch cannot wait on it.
    Release(state.batch);
    state.batch = Edit{};
    state.batching = true;
    state.batchFailed = false;
    state.batchFile = file ? file : "";
    state.failure = {};
}

BOOL EndBatch() {
    if (!state.batching) {
        return TRUE;
    }
    state.batching = false;
    Edit e = std::move(state.batch);
    // Moving an Edit copies the lock's number, so the state must be reset. Otherwise the next
    // BeginBatch would close that number again, by then perhaps another file.
    state.batch = Edit{};
    if (state.batchFailed) {
        Release(e);
        return FALSE;
    }
    // A lock of -1 means the batch held no writes, so there is nothing to store and the file is
    // left alone.
    return e.lock < 0 || Commit(e) ? TRUE : FALSE;
}

const WriteFailure& LastWriteFailure() {
    return state.failure;
}

} // namespace profile

UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue,
                          const char* file) {
    std::string value;
    // The default stands in only for a key that was not found: a stored "abc" gives 0.
    return Lookup(file, section, key, value) ? profile::NumberOf(value) : UINT(defaultValue);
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
    // One byte is kept for the terminator, which the returned count leaves out: "hello" with
    // capacity 4 gives "hel" and 3.
    std::size_t n = std::min<std::size_t>(value.size(), std::size_t(capacity - 1));
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return INT(n);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    // Only writes to the batch's own file are held; one to another file during a batch is stored
    // at once.
    bool held = state.batching && file && state.batchFile == file;
    if (!held) {
        state.failure = {};
    }
    if (!BareName(file) || !section || !Printable(section, true) || !Printable(key, true) ||
        !Printable(value, false)) {
        // A refused write spoils the whole batch, so that EndBatch does not store the others
        // without it.
        state.batchFailed = state.batchFailed || held;
        Fail(profile::Failure::BadText, EINVAL, file ? file : "");
        return FALSE;
    }
    if (held) {
        // The first held write takes the lock and reads the file, and the later ones go on from
        // the text in memory. After a failure the rest return here without trying again.
        if (state.batchFailed || (state.batch.lock < 0 && !Begin(state.batch, file))) {
            state.batchFailed = true;
            return FALSE;
        }
        // Each held write works on the result of the one before, so for the same key the last one
        // counts.
        state.batch.body = Apply(state.batch.body, section, key, value);
        return TRUE;
    }
    Edit e;
    if (!Begin(e, file)) {
        return FALSE;
    }
    e.body = Apply(e.body, section, key, value);
    return Commit(e) ? TRUE : FALSE;
}

} // namespace win16
