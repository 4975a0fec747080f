// Temporary files and terminating signals, each case in a child process of its own.
#include "platform/kernel/temp_files.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using win16::temp_files::Create;
using win16::temp_files::Forget;

// The wait status of a child that runs `body`, then exits with 0.
int InChild(const std::function<void()>& body) {
    // The child shares nothing it writes with the parent, so the wait status is the one thing a
    // case brings back.
    pid_t pid = ::fork();
    if (pid == 0) {
        // A body may end the child itself, by a signal or its own exit code. The code 0 comes only
        // when it returns. `_exit` keeps the child from running the test runner's exit handlers or
        // going on with the remaining tests.
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The process id keeps test programs that run side by side apart, and the counter keeps the calls
// within one of them apart.
std::string FreshFolder() {
    static int counter = 0;
    fs::path dir = fs::path(DINTELS_BUILD_DIR) / "temp_files" /
                   (std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // Process ids come round again, so a folder of the same name may be left from an earlier run.
    // Its files would spoil the exact listing compared later.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A directory is listed in no fixed order, so the result can be compared directly only while at
// most one name is expected.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename());
    }
    return names;
}

TEST(TempFiles, ATerminatingSignalRemovesThemAndEndsTheProcessByIt) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        std::string dir = FreshFolder();
        int status = InChild([&] {
            win16::temp_files::RemoveOnSignals();
            std::string a = dir + "/a.png.XXXXXX", b = dir + "/b.pgm.XXXXXX";
            std::string done = dir + "/done.png.XXXXXX";
            ::close(Create(a));
            ::close(Create(b));
            ::close(Create(done));
            // `Create` has put the real name in place of the X's in `done`, so the rename finds
            // the file. The name is forgotten only after that, as for a finished file that has to
            // outlive the signal.
            std::rename(done.c_str(), (dir + "/done.png").c_str());
            Forget(done);
            ::raise(signal);
            ::_exit(1);
        });
        // Had the signal been swallowed, `raise` would return and the child would exit with 1,
        // which is not a death by signal.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
        EXPECT_EQ(Names(dir), std::vector<std::string>{"done.png"}) << signal;
    }
}

TEST(TempFiles, OtherwiseSignalsMeetTheirFormerDisposition) {
    std::string dir = FreshFolder();
    // An ignored signal stays ignored while a file exists.
    int status = InChild([&] {
        // The disposition has to be in place before `RemoveOnSignals`, which is to respect it.
        // Exit code 3 is reached only if `raise` came back.
        std::signal(SIGHUP, SIG_IGN);
        win16::temp_files::RemoveOnSignals();
        std::string a = dir + "/a.XXXXXX";
        ::close(Create(a));
        ::raise(SIGHUP);
        ::unlink(a.c_str());
        Forget(a);
        ::_exit(3);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    // Once the last file is gone, the handler that was there before is back.
    status = InChild([&] {
        // Code 5 can come only from this handler: a signal without effect would end in 0, and the
        // default action in a death by signal.
        std::signal(SIGTERM, [](int) { ::_exit(5); });
        win16::temp_files::RemoveOnSignals();
        std::string a = dir + "/b.XXXXXX";
        ::close(Create(a));
        ::unlink(a.c_str());
        Forget(a);
        ::raise(SIGTERM);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;
    EXPECT_TRUE(Names(dir).empty());
}

} // namespace
