#pragma once
// The process pool at a chosen size for one scope; at its end, on every way out, the
// default pool (the message centre's thread count) comes back, so that whatever runs next
// in the program (the next figure of a filtered run) does not inherit the smaller pool.
#include "foundation/TWEMThreadCruncher.h"

#include <cstdint>

class ScopedPool {
public:
    explicit ScopedPool(int32_t workers) { ResetThreadCruncher(workers); }
    ~ScopedPool() { ResetThreadCruncher(0); }
    ScopedPool(const ScopedPool&) = delete;
    ScopedPool& operator=(const ScopedPool&) = delete;
};
