#pragma once
// Large-page backing for big heap blocks.
#include <cstddef>

namespace platform {

// Asks the system to back the whole 2 MB spans inside the block with large pages, so that
// filling an array of millions of elements takes one page fault per 2 MB instead of one
// per 4 KB. Only a hint: where the system has no such pages, or for blocks too small to
// hold a whole span, nothing changes. Call it before the block is first written.
void AdviseLargePages(void* block, size_t bytes);

} // namespace platform
