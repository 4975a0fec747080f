// SHA-256 as FIPS 180-4 gives it, and the check text: "1:SALT:DIGEST:STORED" in lower-case hex.
#include "password/password_check.h"

#include "platform/kernel/strings.h"

#include <cstring>
#include <string.h>
#include <sys/random.h>

namespace password {

namespace {

// Computes SHA-256 and uses it to make and test the text that ties a password to its stored form.
// Making and testing both go through Digest, so any change to how it builds the hashed text makes
// existing checks fail for the right password. Sha256 feeds full blocks to Compress in order, then
// a padded tail, with the state carried from block to block.
constexpr std::uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Sixteen bytes make 32 hex characters. The offsets in PassesPasswordCheck follow from this, so
// checks kept with another salt length would count as malformed.
constexpr std::size_t SaltBytes = 16;

// n must lie between 1 and 31, since a shift by 32 is undefined; the callers here use 2 to 25.
std::uint32_t Rotate(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

void Compress(std::uint32_t state[8], const std::uint8_t block[64]) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        // Bytes are joined high byte first whatever the machine's order: 61 62 63 80 becomes
        // 0x61626380.
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Sums wrap modulo 2^32, as the algorithm requires, so these must stay unsigned 32-bit
        // values.
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t v[8];
    std::memcpy(v, state, sizeof v);
    for (int i = 0; i < 64; ++i) {
        std::uint32_t s1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
        std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        std::uint32_t t1 = v[7] + s1 + choice + RoundConstants[i] + w[i];
        std::uint32_t s0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
        std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        // Moves each word one place on, after t1, s0 and majority have used the old places. v[4]
        // then holds the former v[3], to which t1 is added.
        std::memmove(v + 1, v, 7 * sizeof v[0]);
        v[4] += t1;
        v[0] = t1 + s0 + majority;
    }
    for (int i = 0; i < 8; ++i) {
        state[i] += v[i];
    }
    // The schedule begins with the message block itself, which may contain password text.
    explicit_bzero(w, sizeof w);
    explicit_bzero(v, sizeof v);
}

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Digest(const std::string& saltHex, const char* typed) {
    // Cut to 20 characters and upper-cased as PasswordMatches does it, so both judge the same
    // text. The zeroed last byte keeps the terminator.
    char upper[21] = {};
    std::strncpy(upper, typed ? typed : "", 20);
    win16::AnsiUpper(upper);
    std::string text = saltHex + ":" + upper;
    auto digest = Sha256(text.data(), text.size());
    explicit_bzero(upper, sizeof upper);
    explicit_bzero(text.data(), text.size());
    return Hex(digest.data(), digest.size());
}

} // namespace

std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t length) {
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t whole = length / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) {
        Compress(state, bytes + at);
    }
    std::uint8_t tail[128] = {};
    std::size_t left = length - whole;
    std::memcpy(tail, bytes + whole, left);
    tail[left] = 0x80;
    // The tail needs one marker byte and eight length bytes: 55 bytes left give 64 and fit one
    // block, 56 give 65 and take two.
    std::size_t blocks = left + 9 > 64 ? 2 : 1;
    std::uint64_t bits = std::uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i) {
        // The bit length goes in backwards from the last byte, so it reads high byte first: 3
        // bytes are 24 bits, and the tail ends in 0x18.
        tail[blocks * 64 - 1 - i] = std::uint8_t(bits >> (8 * i));
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        Compress(state, tail + 64 * b);
    }
    explicit_bzero(tail, sizeof tail);
    std::array<std::uint8_t, 32> out;
    for (int i = 0; i < 32; ++i) {
        // Each word is also written high byte first: byte 5 is state[1] shifted right by 16.
        out[std::size_t(i)] = std::uint8_t(state[i / 4] >> (24 - 8 * (i % 4)));
    }
    return out;
}

std::string MakePasswordCheck(const char* typed, const char* stored) {
    std::uint8_t salt[SaltBytes];
    if (getrandom(salt, sizeof salt, 0) != ssize_t(sizeof salt)) {
        return {}; // without a salt no check is kept, and the stored form alone counts
    }
    std::string saltHex = Hex(salt, sizeof salt);
    std::string storedHex =
        Hex(reinterpret_cast<const std::uint8_t*>(stored), std::strlen(stored ? stored : ""));
    // With a 20-byte stored form this is 2 + 32 + 1 + 64 + 1 + 40 = 140 characters, which fits the
    // 160-byte buffers it is read back into.
    return "1:" + saltHex + ":" + Digest(saltHex, typed) + ":" + storedHex;
}

bool PassesPasswordCheck(const char* typed, const char* stored, const char* check) {
    std::string c = check ? check : "";
    constexpr std::size_t SaltEnd = 2 + 2 * SaltBytes, DigestEnd = SaltEnd + 1 + 64;
    // SaltEnd is 34 and DigestEnd 99, so at least 100 characters are needed. The size is tested
    // first because the indexing after it relies on it.
    bool shaped = c.size() >= DigestEnd + 1 && c.compare(0, 2, "1:") == 0 && c[SaltEnd] == ':' &&
                  c[DigestEnd] == ':';
    if (!shaped) {
        return true;
    }
    std::string storedHex =
        Hex(reinterpret_cast<const std::uint8_t*>(stored), std::strlen(stored ? stored : ""));
    if (c.compare(DigestEnd + 1, std::string::npos, storedHex) != 0) {
        return true; // made for a password stored before
    }
    // The salt is passed on as hex text, not decoded, because that is how it was hashed.
    std::string digest = Digest(c.substr(2, 2 * SaltBytes), typed);
    return c.compare(SaltEnd + 1, 64, digest) == 0;
}

} // namespace password
