// A fixed table of paths and a handler that only unlinks and re-raises: async-signal-safe.
#include "platform/kernel/temp_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <pthread.h>
#include <unistd.h>

namespace win16::temp_files {
namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int SignalCount = int(std::size(Signals));
constexpr int SlotCount = 8;
constexpr std::size_t PathCapacity = 4096;

struct Slot {
    char path[PathCapacity];
    volatile std::sig_atomic_t used;
};

Slot table[SlotCount];
bool enabled = false;
int live = 0;
struct sigaction saved[SignalCount];
bool replaced[SignalCount];

extern "C" void RemoveAndDie(int signal) {
    for (Slot& slot : table) {
        if (slot.used) {
            ::unlink(slot.path);
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    // Still blocked inside the handler: the signal ends the process as soon as it returns.
    ::raise(signal);
}

// The three signals held off while the table and the handlers change.
class Held {
  public:
    Held() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : Signals) {
            sigaddset(&set, s);
        }
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~Held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

  private:
    sigset_t old_;
};

void Install() {
    struct sigaction ours {};
    ours.sa_handler = RemoveAndDie;
    sigemptyset(&ours.sa_mask);
    for (int s : Signals) {
        sigaddset(&ours.sa_mask, s);
    }
    for (int i = 0; i < SignalCount; ++i) {
        ::sigaction(Signals[i], nullptr, &saved[i]);
        replaced[i] = saved[i].sa_handler != SIG_IGN;
        if (replaced[i]) {
            ::sigaction(Signals[i], &ours, nullptr);
        }
    }
}

void Restore() {
    for (int i = 0; i < SignalCount; ++i) {
        if (replaced[i]) {
            ::sigaction(Signals[i], &saved[i], nullptr);
            replaced[i] = false;
        }
    }
}

} // namespace

void RemoveOnSignals() {
    Held held;
    if (!enabled && live > 0) {
        Install();
    }
    enabled = true;
}

int Create(std::string& pathTemplate) {
    Held held;
    int fd = ::mkstemp(pathTemplate.data());
    if (fd < 0 || pathTemplate.size() >= PathCapacity) {
        return fd; // a path too long for the table is left to the caller alone
    }
    for (Slot& slot : table) {
        if (!slot.used) {
            std::memcpy(slot.path, pathTemplate.c_str(), pathTemplate.size() + 1);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            slot.used = 1;
            if (++live == 1 && enabled) {
                Install();
            }
            break;
        }
    }
    return fd;
}

void Forget(const std::string& path) {
    Held held;
    for (Slot& slot : table) {
        if (slot.used && path == slot.path) {
            slot.used = 0;
            if (--live == 0 && enabled) {
                Restore();
            }
            return;
        }
    }
}

} // namespace win16::temp_files
