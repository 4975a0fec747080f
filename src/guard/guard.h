// The lock itself: a small process that holds the screen and the input while the saver draws,
// and judges every password typed at the saver's prompt.
#pragma once

#include "guard/judge.h"
#include "guard/restarts.h"
#include "guard/saver_process.h"
#include "guard/screen.h"
#include "wire/records.h"

#include <cstdint>
#include <memory>

namespace guard {

struct Config {
    int sleepLock = -1;              // xss-lock's descriptor, closed once locked
    int ready = -1;                  // a byte is written to it, and it is closed, once locked
    bool wayland = false;            // the session lock of a Wayland compositor, not X's covers
    bool protectedLock = true;       // the settings asked for a password when the lock began
    const char* stored = "";         // the stored password, scrambled, as it was then
    const char* check = "";          // and its check
    const char* loginUser = nullptr; // whose login password opens the lock; null: the stored one
    SaverProgram saver;              // what each saver run is started from
    bool othersHoldLockFile = false; // another process held the instance-lock file
    std::uint32_t backdrop = 0;      // 0xRRGGBB of the saver's screen until the saver draws
};

class Guard {
  public:
    explicit Guard(const Config& config);

    int Run();
    // Covers the screen, holds the input, runs savers until the right password is typed (or,
    // for a lock that asks none, until the saver says it woke), and returns the exit status;
    // SIGTERM, SIGINT and SIGHUP end it by that signal.

    int OnSaverRecord(wire::Record& r, std::uint32_t now);
    // What a record from a saver that said hello does, whatever the state of the display: -1
    // to go on, else the exit status the lock ends with.

  private:
    int Prepare();
    std::uint32_t Asks() const;
    void StartSaver(std::uint32_t now);
    void SaverSaidHello(int socket);
    void TellSaverTheTally();
    void SaverEnded(const char* how, bool began, std::uint32_t now);
    void SaverEnded(int status, bool began, std::uint32_t now);
    void Tend(std::uint32_t now);
    void SayLocked();
    void TendSaver(std::uint32_t now);
    int HandleSignal(std::uint32_t now);
    int HandleSaver(std::uint32_t now, bool ended);
    int Judge(wire::Record& attempt, std::uint32_t now);
    int Collect(std::uint32_t now);
    int Answer(wire::Verdict verdict, std::uint32_t waitMs);
    int HandleDisplay();
    int PollTimeout() const;
    int Finish(int status);
    [[noreturn]] void DieBy(int signal);

    const Config& config_;
    int sleepLock_, ready_;
    int signals_ = -1;
    std::unique_ptr<Screen> screen_;
    SaverProcess saver_;
    guard::Judge judge_;
    Restarts restarts_;
    std::uint32_t lastBeat_ = 0;
    std::uint32_t turnAt_ = 0;      // when the last turn of the loop began
    bool displayBehind_ = false;    // events are left to take in the next turn
    bool saverLostDisplay_ = false; // the running saver said its X connection broke
    wire::Record owed_;             // a verdict the saver's full queue did not take yet
    bool owing_ = false;
    wire::Record asked_; // the login check's question, until it is answered
    bool asking_ = false;
};

int Run(const Config& config);

} // namespace guard
