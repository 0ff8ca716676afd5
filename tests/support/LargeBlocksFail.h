#pragma once
// While one lives, every memory block of at least the given size (0: none) fails, as an
// exhausted heap would, so a refusal that comes before the memory is taken shows as
// itself and not as running out.
#include "foundation/MemoryUtils.h"

#include <cstddef>

class LargeBlocksFail {
public:
    explicit LargeBlocksFail(size_t bytes)
    {
        Smallest() = bytes;
        SetMemAllocFailHook(bytes ? &Fails : nullptr);
    }
    ~LargeBlocksFail() { SetMemAllocFailHook(nullptr); }
    LargeBlocksFail(const LargeBlocksFail&) = delete;
    LargeBlocksFail& operator=(const LargeBlocksFail&) = delete;

private:
    static size_t& Smallest()
    {
        static size_t bytes = 0;
        return bytes;
    }
    static bool Fails(size_t size) { return size >= Smallest(); }
};
