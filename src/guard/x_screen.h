// The guard's hold on an X display: the covers on every screen, the grabs, and a connection
// that another client may kill, made again for as long as the server takes new ones.
#pragma once

#include "guard/cover.h"
#include "guard/screen.h"

#include <sys/types.h>

namespace guard {

class XScreen final : public Screen {
  public:
    ~XScreen() override { cover_.Disconnect(); } // a lock that ended keeps nothing of it
    int Open(std::uint32_t asks, bool othersHoldLockFile) override;
    void Backdrop(std::uint32_t rgb) override { cover_.Backdrop(rgb); }
    bool Broken() const override { return lost_ || cover_.Broken(); }
    bool Reconnect(std::uint32_t now) override;
    int Descriptor() const override { return lost_ ? -1 : cover_.Descriptor(); }
    int Ended() const override { return -1; }
    void Tend(std::uint32_t now) override;
    bool Held() const override { return !lost_ && cover_.Held(); }
    bool SaverShown() const override { return cover_.SaverShown(); }
    bool TakeRemade() override { return !lost_ && cover_.TakeRemade(); }
    void TellSaver(SaverProcess& saver) override;
    void OnSaverRecord(const wire::Record& r) override;
    void SaverGone() override {} // its windows went with its connection
    bool Next(wire::Record& input, bool& held) override;
    void Settle() override { cover_.Settle(); }
    int WakeWithinMs() const override { return cover_.RaiseWanted() ? int(RaiseGapMs) : -1; }
    void Release() override;
    void Abandon() override { Release(); }
    const char* Name() const override { return "X display"; }

  private:
    bool AnotherLockRuns(std::uint32_t asks);

    Cover cover_;
    std::uint32_t lastGrab_ = 0, lastCheck_ = 0;
    bool lost_ = false;    // our connection is gone and not yet made again
    bool refused_ = false; // the server still answers, but not with a connection
    std::uint32_t lastAttempt_ = 0, lastHeard_ = 0;
    pid_t server_ = 0; // the X server's process, where the kernel can tell
};

} // namespace guard
