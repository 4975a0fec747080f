// The guard's verdict on a typed password, and how long it then waits before judging another.
#pragma once

#include "wire/records.h"

#include <cstddef>
#include <cstdint>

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
    Judge(const char* stored, const char* check);
    // Judges against the stored (scrambled) password and its check.
    ~Judge();

    wire::Verdict Try(const char* typed, std::size_t length, std::uint32_t now,
                      std::uint32_t& waitMs);
    // Right or Wrong (with the wait before the next judged try); Later, and nothing judged,
    // while the wait after a wrong try lasts, with what is left of it.

    bool Waiting(std::uint32_t now) const;
    // A wrong try was made less than its wait ago: what is typed now is thrown away.

    int Failures() const { return failures_; }
    // Wrong tries since the lock began.

  private:
    void Failed(std::uint32_t now);

    char stored_[24] = {};
    char check_[160] = {};
    int failures_ = 0;
    std::uint32_t failedAt_ = 0;
    std::uint32_t waitMs_ = 0;
};

} // namespace guard
