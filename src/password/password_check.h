// A salted digest kept beside the stored password, so that only the password itself opens the
// lock: the stored form alone lets some other texts through (a space or a bracket mixes to
// the same byte as a letter would), since the scrambler keeps a byte unchanged where a mix
// would give one it may not write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace password {

constexpr const char* PasswordCheckKey = "PasswordCheck";
// Its key, in the saver's own section of the profile file.

std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t length);

std::string MakePasswordCheck(const char* typed, const char* stored);
// The check of a password just set, whose stored form is `stored`: a fresh salt, the digest of
// the salt and the upper-cased text, and the stored form it was made for, all in hex.

bool PassesPasswordCheck(const char* typed, const char* stored, const char* check);
// False only when the check was made for this stored form and the typed text, upper-cased,
// is not the text it was made from. A missing, malformed or stale check (the password stored
// since by another program) leaves the stored form alone to decide.

} // namespace password
