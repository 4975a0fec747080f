// Starting the platform on a host, from a clean slate.
#pragma once

#include "platform/host.h"

#include <cstddef>

namespace win16 {

constexpr std::size_t DefaultMemoryLimit = std::size_t(1) << 31;

void StartPlatform(Host& host, std::size_t memoryLimit = DefaultMemoryLimit);
// Makes `host` current and forgets every window, object, block, message and timer.

} // namespace win16
