// The instance lock, each saver a child process of its own: the lock lasts as long as its process.
#include "cli/instance_lock.h"
#include "guard/lock_files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;

using Environment = std::vector<std::pair<const char*, std::string>>; // "" unsets

// Run once by the next flock of this process, before it locks.
std::function<void()> beforeLock;

} // namespace

// The tests' own flock, in front of the C library's, lets a test act between a saver's opening
// of its lock file and its locking of it.
extern "C" int flock(int fd, int operation) {
    static auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    if (auto hook = std::exchange(beforeLock, nullptr)) {
        hook();
    }
    return real(fd, operation);
}

namespace {

// The environment given, in this process.
void Apply(const Environment& env) {
    for (const auto& [name, value] : env) {
        value.empty() ? ::unsetenv(name) : ::setenv(name, value.c_str(), 1);
    }
}

// What a lock that ends well does: the program hands its files over, and the guard removes them.
void EndWell() {
    wire::HeldLockFile files[2];
    ASSERT_TRUE(cli::KeepInstanceLockAcrossExec(files));
    guard::RemoveLockFiles(files);
}

// A saver that has asked for the lock, holding what it got until it goes out of scope; one
// that ends well removes its files then.
class Saver {
  public:
    // Given `between`, the test runs it after this saver has opened its first lock file and
    // before it locks it.
    explicit Saver(const Environment& env, bool endsWell = false,
                   const std::function<void()>& between = nullptr) {
        int report[2], hold[2];
        EXPECT_EQ(::pipe(report), 0);
        EXPECT_EQ(::pipe(hold), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            Apply(env);
            if (between) {
                beforeLock = [&] {
                    (void)!::write(report[1], "o", 1);
                    char go;
                    (void)!::read(hold[0], &go, 1);
                };
            }
            char answer[2] = {char(cli::TakeInstanceLock()), char(LockIsCloseOnExec())};
            (void)!::write(report[1], answer, 2);
            (void)!::read(hold[0], answer, 1); // until the test lets go
            if (endsWell) {
                EndWell();
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        release_ = hold[1];
        if (between) {
            char opened;
            EXPECT_EQ(::read(report[0], &opened, 1), 1);
            between();
            EXPECT_EQ(::write(release_, "g", 1), 1);
        }
        char answer[2] = {};
        EXPECT_EQ(::read(report[0], answer, 2), 2);
        ::close(report[0]);
        mayRun = answer[0] != 0;
        closeOnExec = answer[1] != 0;
    }
    ~Saver() {
        // A byte, not the end of the pipe: savers forked since hold its end too.
        (void)!::write(release_, "r", 1);
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }

    bool mayRun = false;
    bool closeOnExec = false;

  private:
    // Whether every lock file this process has open would be closed by an exec.
    static bool LockIsCloseOnExec() {
        // Stays true when no lock file is open, so it means something only for a saver that took a
        // lock.
        bool all = true;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            // A descriptor may be gone by the time its link is read; the error code then leaves an
            // empty target, which the size check skips.
            std::error_code ec;
            std::string target = fs::read_symlink(entry.path(), ec);
            if (target.size() > 5 && target.ends_with(".lock")) {
                int fd = std::stoi(entry.path().filename());
                all = all && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
            }
        }
        return all;
    }

    pid_t pid_ = -1;
    int release_ = -1;
};

class InstanceLock : public ::testing::Test {
  protected:
    void SetUp() override {
        static int counter = 0;
        base = fs::path(DINTELS_BUILD_DIR) / "instance_lock" /
               (std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(base);
        fs::create_directories(base + "/run");
        fs::permissions(base + "/run", fs::perms::owner_all);
    }
    Environment Env(const char* display, bool runtime = true, const char* wayland = "") {
        return {{"XDG_RUNTIME_DIR", runtime ? base + "/run" : ""},
                {"XDG_CACHE_HOME", base + "/cache"},
                {"DISPLAY", display},
                {"WAYLAND_DISPLAY", wayland}};
    }
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }
    std::string base;
};

TEST_F(InstanceLock, OnePerUserAndDisplayInAFolderOfTheUsersOwn) {
    fs::create_directory(base + "/run/dintels");
    // The folder starts open to the group, so the 0700 found below shows that taking the lock
    // narrows a folder that already exists.
    fs::permissions(base + "/run/dintels", fs::perms::owner_all | fs::perms::group_all);
    Saver first(Env(":5"));
    EXPECT_TRUE(first.mayRun);
    EXPECT_TRUE(first.closeOnExec);
    struct stat st;
    // lstat does not follow links, so a link put in the folder's place would fail the check.
    ASSERT_EQ(::lstat((base + "/run/dintels").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(Names(base + "/run/dintels").size(), 1u);
    EXPECT_EQ(Names(base + "/run/dintels")[0].rfind(":5@", 0), 0u);
    // The screen number, the unix prefix, a leading zero and a plus sign all fall away: each of
    // these names display 5.
    for (const char* same : {":5", ":5.0", ":5.1", "unix:5", ":05", ":+5"}) {
        EXPECT_FALSE(Saver(Env(same)).mayRun) << "a second saver on the same display: " << same;
    }
    EXPECT_TRUE(Saver(Env(":6")).mayRun) << "a saver on another display";
    // The cache folder is locked as well, so a saver started without a runtime folder finds
    // the first one too; on its own, the cache folder serves.
    EXPECT_EQ(Names(base + "/cache/dintels").size(), 2u) << ":5 and :6 both";
    EXPECT_FALSE(Saver(Env(":5", false)).mayRun);
    Saver cached(Env(":7", false));
    EXPECT_TRUE(cached.mayRun);
    // The other way round: the runtime folder is free, but the saver without one holds :7 in the
    // cache folder.
    EXPECT_FALSE(Saver(Env(":7")).mayRun);
}

// Under Wayland, which the saver runs on when both are set, the compositor's socket names the
// display, by its name alone or its whole path.
TEST_F(InstanceLock, OnWaylandOnePerCompositor) {
    Saver first(Env(":5", true, "wayland-1"));
    EXPECT_TRUE(first.mayRun);
    for (const char* same : {"wayland-1", "/tmp/elsewhere/wayland-1"}) {
        EXPECT_FALSE(Saver(Env(":6", true, same)).mayRun) << same;
    }
    EXPECT_TRUE(Saver(Env(":5", true, "wayland-2")).mayRun) << "another compositor";
    EXPECT_TRUE(Saver(Env(":5")).mayRun) << "the X display alone";
}

// Each case puts something unfit where the runtime lock folder belongs. The saver must leave it
// alone and still lock through the cache folder, so that a second saver is refused.
TEST_F(InstanceLock, NeverThroughALinkOrAFolderOfSomeoneElse) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& folder)> make; // false: not possible here
    };
    const Case cases[] = {
        {"a link",
         [&](auto& f) {
             fs::create_directory(base + "/elsewhere");
             fs::create_symlink(base + "/elsewhere", f);
             return true;
         }},
        {"a plain file", [](auto& f) { return bool(std::ofstream(f) << "x"); }},
        {"another user's folder", // giving a folder away needs root, as CI runs
         [](auto& f) { return fs::create_directory(f) && ::chown(f.c_str(), 65534, 65534) == 0; }},
    };
    for (const Case& c : cases) {
        SetUp();
        std::string folder = base + "/run/dintels";
        // Without the right to give a folder away the case is skipped, since the folder would
        // still be the user's own.
        if (!c.make(folder)) {
            continue;
        }
        Saver first(Env(":5"));
        EXPECT_TRUE(first.mayRun) << c.name;
        EXPECT_EQ(Names(base + "/cache/dintels").size(), 1u) << c.name << ": the cache serves";
        EXPECT_FALSE(Saver(Env(":5")).mayRun) << c.name;
        EXPECT_TRUE(Names(base + "/elsewhere").empty()) << c.name;
        // The status is that of the folder itself, so a link to a folder is not taken for one and
        // only the foreign folder is looked into.
        if (fs::is_directory(fs::symlink_status(folder))) {
            EXPECT_TRUE(Names(folder).empty()) << c.name;
        }
    }
}

// The cache path runs through a plain file, so no folder can be made there, and no runtime folder
// is set. The second saver may run although the first is still alive: without a lock, neither is
// refused.
TEST_F(InstanceLock, WithoutAPrivatePlaceTheSaverRunsUnchecked) {
    std::ofstream(base + "/plain") << "x";
    Environment env = {
        {"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", base + "/plain/cache"}, {"DISPLAY", ":5"}};
    Saver first(env);
    EXPECT_TRUE(first.mayRun);
    EXPECT_TRUE(Saver(env).mayRun);
}

TEST_F(InstanceLock, ASaverThatEndsWellRemovesWhatItMade) {
    struct Case {
        const char* name;
        bool runtimeFolderThere, endsWell;
        std::vector<std::string> runtimeLeft, cacheLeft; // "-": the folder is gone
    };
    const Case cases[] = {
        {"made both folders", false, true, {"-"}, {"-"}},
        {"found the runtime folder", true, true, {}, {"-"}},
        {"ended otherwise", false, false, {"lock"}, {"lock"}},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.runtimeFolderThere) {
            fs::create_directory(base + "/run/dintels");
        }
        { Saver(Env(":5"), c.endsWell); }
        for (auto [folder, left] : {std::pair{base + "/run/dintels", c.runtimeLeft},
                                    std::pair{base + "/cache/dintels", c.cacheLeft}}) {
            std::vector<std::string> names = Names(folder);
            if (left == std::vector<std::string>{"-"}) {
                EXPECT_FALSE(fs::exists(folder)) << c.name << ": " << folder;
            } else {
                EXPECT_EQ(names.size(), left.size()) << c.name << ": " << folder;
            }
        }
        // A file left behind serves the next saver, which removes it when it ends well.
        Saver next(Env(":5"), true);
        EXPECT_TRUE(next.mayRun) << c.name;
        EXPECT_FALSE(Saver(Env(":5")).mayRun) << c.name;
    }
    EXPECT_TRUE(Names(base + "/run/dintels").empty());
}

// A saver that opens the lock file just before the holder removes it and ends, and locks it
// just after: it must not run on the removed file while a third saver locks the new one.
TEST_F(InstanceLock, ASaverLateToARemovedFileTakesTheNewOne) {
    for (bool folderThere : {false, true}) {
        SetUp();
        if (folderThere) {
            fs::create_directory(base + "/run/dintels");
        }
        // The runtime folder is the only place, so that nothing else catches a second saver.
        std::ofstream(base + "/plain") << "x";
        Environment env = Env(":5");
        env[1].second = base + "/plain/cache";
        auto holder = std::make_unique<Saver>(env, true);
        ASSERT_TRUE(holder->mayRun);
        Saver late(env, false, [&] { holder.reset(); });
        EXPECT_TRUE(late.mayRun) << "the holder has ended";
        EXPECT_FALSE(Saver(env).mayRun) << "a third saver beside the late one";
    }
}

} // namespace
