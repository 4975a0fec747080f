// The saver under the lock's guard: it draws inside the guard's covering window, takes its
// input from the guard's records, and asks the guard whether a typed password is the right one.
#pragma once

#include "host/x11/x11_host.h"
#include "wire/records.h"

#include <cstdint>
#include <deque>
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
    bool BeginLockTry(const std::string& typed) override;
    bool AnswerLockQuestion(const std::string& answer, bool giveUp) override;
    bool TakeLockNews(win16::HostLockNews& news) override;
    win16::HostTally LockTally() override { return tally_; }
    std::uint32_t RefusedKeys() override { return refused_; }
    std::string LoginUser() override { return loginUser_; }

  private:
    explicit GuardedHost(int socket) : socket_(socket) {}
    bool MakeScreenWindow();
    void MakeCopyWindow();
    xcb_window_t MakeChild(xcb_window_t parent, std::uint32_t events, xcb_cursor_t cursor);
    void HandleEvent(std::uint8_t, xcb_generic_event_t*) override {} // input is the guard's
    void WindowGone(int window) override;
    void CopyGone() override { MakeCopyWindow(); }
    void HandleRecord(const wire::Record& r);
    void ReadMore() override;
    int MoreDescriptor() const override { return socket_; }
    void BeforeWait(std::uint32_t& timeoutMs) override;
    bool Refit() override;
    void Send(wire::RecordKind kind, std::uint32_t window = 0);
    bool SendText(wire::RecordKind kind, const std::string& text, std::uint32_t value = 0);
    void Heard(const wire::Record& r);
    void Beat();

    int socket_;
    std::string loginUser_; // from the guard's settings, where the lock asks for it
    xcb_window_t parent_ = 0;
    xcb_window_t below_ = 0; // the guard's window on the root below the covering one, or 0
    win16::HostCursor cursor_ = win16::HostCursor::None;
    std::uint32_t lastBeat_ = 0;
    bool beaten_ = false;
    bool copyDue_ = false;                 // the screen window is new: its copy below is to be made
    std::deque<win16::HostLockNews> news_; // of the try under way, not yet taken
    win16::HostTally tally_;
    std::uint32_t refused_ = 0;
};

} // namespace host::x11
