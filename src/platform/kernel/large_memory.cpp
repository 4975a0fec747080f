// mmap aligned to 2 MB with MADV_HUGEPAGE; small blocks from calloc.
#include "platform/kernel/large_memory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace win16::large_memory {
namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;
// From one huge page up: a screen's height field, read at random, then misses the TLB far less.
constexpr std::size_t Threshold = HugePage;

// Whole huge pages: a block's last part short of one would come in small pages, and a 1920x1080
// height field is nearly two huge pages, so half of it would.
std::size_t HugeRounded(std::size_t bytes) {
    return (bytes + HugePage - 1) & ~(HugePage - 1);
}

} // namespace

void* Allocate(std::size_t bytes) {
    if (bytes < Threshold) {
        return std::calloc(bytes ? bytes : 1, 1);
    }
    std::size_t length = HugeRounded(bytes);
    void* raw = mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    auto aligned = (start + HugePage - 1) & ~(HugePage - 1);
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    std::size_t tail = (start + length + HugePage) - (aligned + length);
    if (tail) {
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void Release(void* memory, std::size_t bytes) {
    if (!memory) {
        return;
    }
    if (bytes < Threshold) {
        std::free(memory);
        return;
    }
    munmap(memory, HugeRounded(bytes));
}

} // namespace win16::large_memory
