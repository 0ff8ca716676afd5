#pragma once
// Heap blocks of the program's own data formats.
#include <cstddef>

// Null for size 0; otherwise an uninitialised block, or null when the heap is exhausted.
void* MemAlloc(size_t size);
// As MemAlloc, but an exhausted heap throws std::bad_alloc instead of giving null.
void* MemAllocOrThrow(size_t size);
inline unsigned char* MemAllocBytes(size_t size) { return static_cast<unsigned char*>(MemAllocOrThrow(size)); }
// Frees a MemAlloc block; null is allowed.
void MemFree(void* block);
// Tests make chosen MemAlloc blocks fail, as an exhausted heap would; null restores the
// default. The hook may be called from any thread.
using MemAllocFailFn = bool (*)(size_t size);
void SetMemAllocFailHook(MemAllocFailFn hook);
// For owning pointers to MemAlloc blocks (std::unique_ptr<T, MemFreeDeleter>).
struct MemFreeDeleter {
    void operator()(void* block) const { MemFree(block); }
};
// New size 0 frees the block and gives null. Otherwise a new block holding the first
// min(oldSize, newSize) bytes; the old block is freed. When the allocation fails the
// result is null and the old block is left untouched.
void* MemRealloc(void* block, size_t oldSize, size_t newSize);
// Stores a MemAlloc copy of text (terminator included) through out; the previous value
// is not freed. A null text stores null.
void StrDupTo(char** out, const char* text);
