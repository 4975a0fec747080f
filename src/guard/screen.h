// What the guard's loop holds the session with: the X display's covers and grabs, or a Wayland
// compositor's session lock. The loop, the judge, the savers and their restarts are the same on
// both; only this side differs.
#pragma once

#include "guard/saver_process.h"
#include "wire/records.h"

#include <cstdint>

namespace guard {

class Screen {
  public:
    virtual ~Screen() = default;

    virtual int Open(std::uint32_t asks, bool othersHoldLockFile) = 0;
    // Connects, covers everything and takes the input: -1 to go on, else the status the lock
    // ends with before it began (with its one line on standard error). `asks` is what opening
    // it takes: 0 nothing, 1 the stored password, 2 the login password.

    virtual void Backdrop(std::uint32_t rgb) = 0;
    // The colour, 0xRRGGBB, shown where no saver draws.

    virtual bool Broken() const = 0;
    // The connection broke and is not made again yet.

    virtual bool Reconnect(std::uint32_t now) = 0;
    // Tries to connect and cover again; false once the display is gone for good.

    virtual int Descriptor() const = 0;
    // What to poll for the display's events; -1 while there is no connection.

    virtual int Ended() const = 0;
    // -1 while the lock holds; else the status it ends with because the display ended it.

    virtual void Tend(std::uint32_t now) = 0;
    // The checks made regardless of events: grabs taken again, covers put back.

    virtual bool Held() const = 0;
    // The session is locked: nothing of it shows and its input is ours.

    virtual bool SaverShown() const = 0;
    // What the saver draws shows: input may go to it.

    virtual bool TakeRemade() = 0;
    // True once after where the saver draws changed: it must be told.

    virtual void TellSaver(SaverProcess& saver) = 0;
    // Tells a saver that said hello where to draw (and on Wayland, the keyboard's layout).

    virtual void OnSaverRecord(const wire::Record& r) = 0;
    // A record of the saver's about its drawing: the windows it made, or what it drew.

    virtual void SaverGone() = 0;
    // The saver ended: the backdrop shows until the next one draws.

    virtual bool Next(wire::Record& input, bool& held) = 0;
    // Takes one event that arrived; false when there is none. `held` with an input record for
    // the saver, while we hold the input.

    virtual void SendInput(SaverProcess& saver, const wire::Record& input) { saver.Send(input); }
    // Passes an input record Next took on to the saver, in its order among the others.

    virtual void Settle() = 0;
    // Carries out what the events taken left for later.

    virtual int WakeWithinMs() const = 0;
    // How soon the loop must turn again for the display's sake; -1 for no sooner than usual.

    virtual void Release() = 0;
    // The right password, or a lock that asks none woke: the session is unlocked.

    virtual void Abandon() = 0;
    // The guard ends without a verdict (a signal): what the display does with a lock whose
    // holder went away is left to it.

    virtual const char* Name() const = 0;
    // "X display" or "Wayland display", for the lines on standard error.
};

} // namespace guard
