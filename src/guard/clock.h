// The guard's clock: milliseconds on a 32-bit count that wraps; only differences are used.
#pragma once

#include <cstdint>
#include <ctime>

namespace guard {

inline std::uint32_t Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(std::uint64_t(t.tv_sec) * 1000u + std::uint64_t(t.tv_nsec) / 1000000u);
}

inline bool Due(std::uint32_t now, std::uint32_t since, std::uint32_t interval) {
    return now - since >= interval;
}

} // namespace guard
