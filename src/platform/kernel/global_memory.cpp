// Global memory: real allocations behind 16-bit handles, pinned by a lock count.
#include "platform/kernel/global_memory.h"

#include "platform/kernel/large_memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace win16 {
namespace {

// Hands out 16-bit handles that index a table of blocks, each owning its memory through a
// LargeBlock. Allocation checks the limit, then reuses a freed slot or appends one; the other
// calls go through Find, which turns a null, unknown or freed handle into a null pointer. Freeing
// empties the slot and queues its number for reuse. They all share one heap object, whose inUse
// total must change together with the blocks.
struct Block {
    LargeBlock data;
    std::size_t size = 0;
    int locks = 0;
    bool live = false;
};

struct Heap {
    std::vector<Block> blocks{1}; // slot 0 stands for the null handle
    std::vector<HGLOBAL> freeSlots;
    std::size_t inUse = 0;
    std::size_t limit = std::size_t(1) << 31;
    bool compacting = false;
    int allocsBeforeFailure = -1;
    int locksBeforeFailure = -1;
};

Heap heap;

Block* Find(HGLOBAL h) {
    if (h == 0 || h >= heap.blocks.size() || !heap.blocks[h].live) {
        return nullptr;
    }
    return &heap.blocks[h];
}

// With a countdown of 2, two calls pass, the third is refused and the countdown returns to -1, so
// one setting causes one failure.
bool Refused(int& countdown) {
    if (countdown < 0) {
        return false;
    }
    if (countdown == 0) {
        countdown = -1;
        return true;
    }
    --countdown;
    return false;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    // inUse never exceeds limit, so the subtraction cannot wrap.
    bool noRoom = bytes > heap.limit - heap.inUse;
    // A slot number must fit in 16 bits: once index 0xFFFF exists, only freed slots can serve.
    bool noHandle = heap.freeSlots.empty() && heap.blocks.size() > 0xFFFF;
    if (noRoom || noHandle || Refused(heap.allocsBeforeFailure)) {
        heap.compacting = true;
        return 0;
    }
    // Zeroed or not: fresh pages from the system cost nothing to clear.
    (void)flags;
    // The memory comes before the slot, so a failure here leaves the table and the free list
    // untouched.
    LargeBlock data(bytes);
    if (!data) {
        heap.compacting = true;
        return 0;
    }
    HGLOBAL h;
    if (!heap.freeSlots.empty()) {
        h = heap.freeSlots.back();
        heap.freeSlots.pop_back();
    } else {
        h = HGLOBAL(heap.blocks.size());
        heap.blocks.emplace_back();
    }
    heap.blocks[h] = Block{std::move(data), bytes, 0, true};
    std::size_t before = heap.inUse;
    heap.inUse += bytes;
    std::size_t mark = heap.limit / 8 * 7;
    // Only the upward crossing raises the notice: with a limit of 800 the mark is 700, so going
    // from 650 to 720 sets it and from 720 to 750 does not.
    if (before <= mark && heap.inUse > mark) {
        heap.compacting = true;
    }
    return h;
}

void* GlobalLock(HGLOBAL h) {
    Block* b = Find(h);
    if (!b || Refused(heap.locksBeforeFailure)) {
        return nullptr;
    }
    ++b->locks;
    return b->data.get();
}

BOOL GlobalUnlock(HGLOBAL h) {
    Block* b = Find(h);
    if (!b || b->locks == 0) {
        return FALSE;
    }
    --b->locks;
    return b->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    Block* b = Find(h);
    if (!b) {
        return h;
    }
    heap.inUse -= b->size;
    *b = Block{};
    heap.freeSlots.push_back(h);
    return 0;
}

DWORD GlobalSize(HGLOBAL h) {
    Block* b = Find(h);
    return b ? DWORD(b->size) : 0;
}

namespace global_heap {

void Reset(std::size_t limitBytes) {
    heap = Heap{};
    heap.limit = limitBytes;
}

std::size_t InUse() {
    return heap.inUse;
}

std::size_t Limit() {
    return heap.limit;
}

int LiveBlocks() {
    int n = 0;
    for (const Block& b : heap.blocks) {
        n += b.live ? 1 : 0;
    }
    return n;
}

bool TakeCompactingNotice() {
    bool was = heap.compacting;
    heap.compacting = false;
    return was;
}

void FailAfter(int allocations, int locks) {
    heap.allocsBeforeFailure = allocations;
    heap.locksBeforeFailure = locks;
}

} // namespace global_heap
} // namespace win16
