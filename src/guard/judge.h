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
    // Judges by the login password of `loginUser` where one is given, each try in a PAM
    // transaction and check of its own, whose failure counts once however many questions it
    // asked; else against the stored (scrambled) password and its check.
    ~Judge();

    std::optional<wire::Verdict> Try(const char* typed, std::size_t length, std::uint32_t now,
                                     std::uint32_t& waitMs);
    // Right or Wrong (with the wait before the next judged try); Later, and nothing judged,
    // while the wait after a wrong try lasts (with what is left of it) or a login check runs.
    // Nothing yet when a login check has begun: Collect gives its verdict.

    bool Collect(std::uint32_t now, wire::Record& out);
    // What the running login check has for the saver: a Question or a Message of its own, or
    // once it has ended a Verdict record (value and waitMs as Try gives them; a check that
    // crashed, gave up or overran its time is a wrong try). False while it has nothing.

    void Reply(const char* text, std::size_t length, bool giveUp, std::uint32_t now);
    // The person's answer to the login check's question, if one is waiting.

    int Descriptor() const { return login_.Descriptor(); }
    // What to wait on for that verdict; -1 while no check runs.

    bool Asking() const { return login_.Awaiting(); }
    // The login check waits for the answer to a question.

    bool Waiting(std::uint32_t now) const;
    // A check works, or a wrong try was made less than its wait ago: what is typed now is
    // thrown away. A check that waits for the answer to a question takes what is typed.

    std::uint32_t WaitLeft(std::uint32_t now) const;
    // What is left of the wait after a wrong try.

    bool Drops(const wire::Record& input, std::uint32_t now) const;
    // A press of a key or a button while Waiting: it never reaches the saver. Releases and
    // moves still do, so that the saver's idea of what is held down stays right.

    int Failures() const { return failures_; }
    // Wrong tries since the lock began.

    std::int64_t LastFailure() const { return failedWhen_; }
    // When the last wrong try was made, in seconds since 1970; 0 before any.

  private:
    wire::Verdict Settle(bool right, std::uint32_t now, std::uint32_t& waitMs);
    void Failed(std::uint32_t now);

    char stored_[24] = {};
    char check_[160] = {};
    char user_[UserNameMax] = {}; // empty: the stored password
    LoginCheck login_;
    int failures_ = 0;
    std::uint32_t failedAt_ = 0;
    std::uint32_t waitMs_ = 0;
    std::int64_t failedWhen_ = 0;
};

} // namespace guard
