/*
 * Publishes one process-wide trace pointer by release store and acquire load, so a thread that
 * sees a trace also sees the callbacks filled in before it was installed.
 */
#include "foundation/LatencyTrace.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<const LatencyTrace*> g_trace{nullptr};
} // namespace

void SetLatencyTrace(const LatencyTrace* trace)
{
    g_trace.store(trace, std::memory_order_release);
}

const LatencyTrace* GetLatencyTrace()
{
    return g_trace.load(std::memory_order_acquire);
}

void TraceFrameStage(char stage)
{
    if (const LatencyTrace* trace = GetLatencyTrace(); trace && trace->FrameStage) trace->FrameStage(stage);
}

int64_t LatencyTraceNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
