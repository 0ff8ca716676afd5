#pragma once
// Resizing raw blocks; from a size up they pass through a temporary file while they grow.
#include <cstddef>

// Blocks from 100 MiB up pass through a temporary "DAT" file while they grow, so the old
// and the new block are never held at once.
constexpr size_t DiskSpillThreshold = 104857600;

// Resizes block (a MemAlloc block or null), keeping min(oldSize, newSize) bytes; newSize
// 0 frees it (block becomes null). True on success, with block holding the new block.
// When memory runs out the caller keeps its content: with mayFail the result is false and
// block holds the old content (it may have moved); without it std::bad_alloc is thrown
// with the same guarantee. The temporary file is private to the user (see
// platform/TempFiles.h). Content that cannot be read back from it throws (ThrowError)
// std::logic_error "Critical error... retrieve data from temporary file <path>" and
// leaves block null.
bool GrowArrayWithDiskSpill(void*& block, size_t oldSize, size_t newSize, bool mayFail);

// Tests make chosen allocations of GrowArrayWithDiskSpill fail; null restores the default.
using GrowArrayAllocFailFn = bool (*)(size_t size);
void SetGrowArrayAllocFailHook(GrowArrayAllocFailFn hook);
