/*
 * Wraps the C heap. New blocks come from MemAlloc, which asks the failure hook first and advises
 * large pages from 4 MiB up, so reallocation and string copies go through both. MemFree is plain
 * free.
 */
#include "foundation/MemoryUtils.h"

#include "platform/LargePages.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// Blocks from this size on are mesh arrays, images and the like, filled right after they
// are allocated: large pages make their first touch far cheaper.
constexpr size_t LargeBlockBytes = size_t{4} << 20;

namespace {
std::atomic<MemAllocFailFn> MemAllocFailHook{nullptr};
}

void SetMemAllocFailHook(MemAllocFailFn hook)
{
    MemAllocFailHook.store(hook);
}

void* MemAlloc(size_t size)
{
    if (size == 0) return nullptr;
    if (MemAllocFailFn hook = MemAllocFailHook.load(std::memory_order_relaxed); hook && hook(size)) return nullptr;
    void* block = std::malloc(size);
    if (block && size >= LargeBlockBytes) platform::AdviseLargePages(block, size);
    return block;
}

void* MemAllocOrThrow(size_t size)
{
    void* block = MemAlloc(size);
    // Size 0 also gives null, but that is no failure and must not throw.
    if (!block && size != 0) throw std::bad_alloc();
    return block;
}

void MemFree(void* block)
{
    std::free(block);
}

void* MemRealloc(void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0) {
        MemFree(block);
        return nullptr;
    }
    // The old block is freed only after the copy, so a failed allocation leaves it valid.
    // Shrinking from 10 bytes to 4 copies 4.
    void* fresh = MemAlloc(newSize);
    if (!fresh) return nullptr;
    if (block) {
        std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        MemFree(block);
    }
    return fresh;
}

void StrDupTo(char** out, const char* text)
{
    if (!out) return;
    if (!text) {
        *out = nullptr;
        return;
    }
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(MemAlloc(size));
    if (copy) std::memcpy(copy, text, size);
    *out = copy;
}
