// Holds the host the platform was started on.
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

namespace win16 {
namespace {
Host* current = nullptr;
}

void SetHost(Host* host) {
    current = host;
}

Host& TheHost() {
    if (!current) {
        std::fputs("dintels: the platform was used before a host was set\n", stderr);
        std::abort();
    }
    return *current;
}

} // namespace win16
