// The table of lent pointers; calls nest, so a stack of slots is enough.
#include "platform/far_pointer.h"

#include <vector>

namespace win16::far_pointers {
namespace {

// A token is this base plus a slot index, so slot 2 lends 0x7E000002 and 0 stays free to mean
// null.
constexpr LPARAM TokenBase = 0x7E000000;

std::vector<const void*> slots;

} // namespace

LPARAM Lend(const void* pointer) {
    if (!pointer) {
        return 0;
    }
    // Emptied slots are taken first, so a token kept past its Return may resolve to a later
    // pointer.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) {
            slots[i] = pointer;
            return TokenBase + LPARAM(i);
        }
    }
    slots.push_back(pointer);
    return TokenBase + LPARAM(slots.size() - 1);
}

void Return(LPARAM token) {
    if (token >= TokenBase && std::size_t(token - TokenBase) < slots.size()) {
        // Emptied rather than erased: erasing would shift later slots and break tokens still lent.
        slots[token - TokenBase] = nullptr;
    }
}

const void* Resolve(LPARAM token) {
    if (token >= TokenBase && std::size_t(token - TokenBase) < slots.size()) {
        return slots[token - TokenBase];
    }
    return nullptr;
}

} // namespace win16::far_pointers
