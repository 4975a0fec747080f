// The saver under the lock's guard: it draws inside the guard's covering window, takes its
// input from the guard's records, and asks the guard whether a typed password is the right one.
#pragma once

#include "host/guarded/guard_link.h"
#include "host/x11/x11_host.h"
#include "wire/records.h"

#include <cstdint>
#include <memory>
#include <string>

namespace host::x11 {

class GuardedHost final : public X11Host {
  public:
    static std::unique_ptr<GuardedHost> Open(int socket, const wire::Record& settings,
                                             std::string& error);
    // Connects as the saver under the guard, whose records arrive on `socket`, once the
    // guard's first record, what the lock asks for (`settings`), has come.

    void EndLock();
    // Tells the guard that the program closed its screen after a successful wake; only a lock
    // that asks no password ends on it.

    int OpenWindow(const win16::HostWindowSpec& request) override;
    void SetCursor(win16::HostCursor cursor) override;
    win16::HostVerdict JudgePassword(const std::string& typed) override;
    bool BeginLockTry(const std::string& typed) override { return link_.BeginTry(typed); }
    bool AnswerLockQuestion(const std::string& answer, bool giveUp) override {
        return link_.Answer(answer, giveUp);
    }
    bool TakeLockNews(win16::HostLockNews& news) override { return link_.TakeNews(news); }
    win16::HostTally LockTally() override { return link_.Tally(); }
    std::uint32_t RefusedKeys() override { return link_.Refused(); }
    std::uint32_t LockWaitLeft() override { return link_.WaitLeft(); }
    std::string LoginUser() override { return link_.LoginUser(); }

  private:
    explicit GuardedHost(int socket) : link_(socket, false) {}
    bool MakeScreenWindow();
    void MakeCopyWindow();
    xcb_window_t MakeChild(xcb_window_t parent, std::uint32_t events, xcb_cursor_t cursor);
    void HandleEvent(std::uint8_t, xcb_generic_event_t*) override {} // input is the guard's
    void WindowGone(int window) override;
    void CopyGone() override { MakeCopyWindow(); }
    void HandleRecord(const wire::Record& r);
    void ReadMore() override;
    int MoreDescriptor() const override { return link_.Socket(); }
    void BeforeWait(std::uint32_t& timeoutMs) override;
    bool Refit() override;
    void NoteGuardGone();

    guarded::GuardLink link_;
    xcb_window_t parent_ = 0;
    int nextWidth_ = 1, nextHeight_ = 1; // the guard's size, which the program takes as it starts
    xcb_window_t below_ = 0; // the guard's window on the root below the covering one, or 0
    win16::HostCursor cursor_ = win16::HostCursor::None;
    bool copyDue_ = false; // the screen window is new: its copy below is to be made
};

} // namespace host::x11
