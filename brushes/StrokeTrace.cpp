/*
 * Publishes one trace pointer between threads; the release store makes the struct's earlier writes
 * visible to acquiring readers.
 */
#include "brushes/StrokeTrace.h"

#include <atomic>

namespace {
std::atomic<const StrokeTrace*> g_trace{nullptr};
} // namespace

void SetStrokeTrace(const StrokeTrace* trace)
{
    g_trace.store(trace, std::memory_order_release);
}

const StrokeTrace* GetStrokeTrace()
{
    return g_trace.load(std::memory_order_acquire);
}
