// The guard's verdict on a typed password, and how long it then waits before judging another.
#pragma once

#include "guard/login_check.h"
#include "wire/records.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace guard {

std::uint32_t BackOffMs(int failures);
// How long after a wrong try the next one is judged: 2 s after each of the first four, then
// doubling, at most a minute.

bool StoredPasswordMatches(const char* typed, std::size_t length, const char* stored,
                           const char* check = "");
// The typed text (at most 20 bytes), upper-cased and scrambled, is the stored text byte for
// byte, and passes the stored password's check.

class Judge {
  public:
    explicit Judge(const char* stored, const char* check = "", const char* loginUser = nullptr,
                   Authenticate authenticate = PamAuthenticates);
    // Judges by the login password of `loginUser` where one is given, each try in a check of
    // its own; else against the stored (scrambled) password and its check.
    ~Judge();

    std::optional<wire::Verdict> Try(const char* typed, std::size_t length, std::uint32_t now,
                                     std::uint32_t& waitMs);
    // Right or Wrong (with the wait before the next judged try); Later, and nothing judged,
    // while the wait after a wrong try lasts (with what is left of it) or a login check runs.
    // Nothing yet when a login check has begun: Collect gives its verdict.

    std::optional<wire::Verdict> Collect(std::uint32_t now, std::uint32_t& waitMs);
    // The running login check's verdict once it has one, Right or Wrong as Try gives them: a
    // check that crashed or overran its time is a wrong try.

    int Descriptor() const { return login_.Descriptor(); }
    // What to wait on for that verdict; -1 while no check runs.

    bool Waiting(std::uint32_t now) const;
    // A check runs, or a wrong try was made less than its wait ago: what is typed now is thrown
    // away.

    bool Drops(const wire::Record& input, std::uint32_t now) const;
    // A press of a key or a button while Waiting: it never reaches the saver. Releases and
    // moves still do, so that the saver's idea of what is held down stays right.

    int Failures() const { return failures_; }
    // Wrong tries since the lock began.

  private:
    wire::Verdict Settle(bool right, std::uint32_t now, std::uint32_t& waitMs);
    std::uint32_t WaitLeft(std::uint32_t now) const;
    void Failed(std::uint32_t now);

    char stored_[24] = {};
    char check_[160] = {};
    char user_[UserNameMax] = {}; // empty: the stored password
    LoginCheck login_;
    int failures_ = 0;
    std::uint32_t failedAt_ = 0;
    std::uint32_t waitMs_ = 0;
};

} // namespace guard
