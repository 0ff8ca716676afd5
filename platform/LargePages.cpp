#include "platform/LargePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

void AdviseLargePages(void* block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t Span = uintptr_t{2} << 20;
    if (!block || bytes < Span) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + Span - 1) & ~(Span - 1);
    const uintptr_t last = (start + bytes) & ~(Span - 1);
    if (last <= first) return;
    // A refusal (no large pages, an older kernel) leaves ordinary pages: nothing to report.
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace platform
