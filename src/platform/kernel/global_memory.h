// Movable global memory behind handles, with a limit on the total that makes allocation fail.
#pragma once

#include "platform/types.h"

#include <cstddef>

namespace win16 {

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// A block of `bytes` bytes (zeroed with GMEM_ZEROINIT), or 0 when memory is short.

void* GlobalLock(HGLOBAL block);
// Pins the block and returns its address, or null when the handle holds no block.

BOOL GlobalUnlock(HGLOBAL block);
// Ends one pinning; TRUE while the block stays pinned by another lock.

HGLOBAL GlobalFree(HGLOBAL block);
// Releases the block; 0 on success, the handle when it could not be freed.

DWORD GlobalSize(HGLOBAL block);
// The block's size in bytes, 0 for no block.

// Settings and readings of the global heap, for the start-up code and for tests.
namespace global_heap {

void Reset(std::size_t limitBytes);
// Releases every block and sets the limit on the total size of the blocks.

std::size_t InUse();
// The bytes held by live blocks.

std::size_t Limit();

int LiveBlocks();

bool TakeCompactingNotice();
// True once after memory ran short (a failed allocation or the total past 7/8 of the limit).

void FailAfter(int allocations, int locks);
// Makes the next allocation after `allocations` successful ones (and the lock after `locks`)
// fail; -1 switches that off. Only tests use this.

} // namespace global_heap
} // namespace win16
