/*
 * Supplies program time and measures intervals with it. Stopwatches and histories all read
 * GetTimeSeconds, which asks CustomSource if one is set and the real clock otherwise. A running
 * watch measures from StartTime to now, a stopped one from StartTime to StopTime.
 */
#include "foundation/TWEMStopwatch.h"

#include "platform/Clock.h"

#include <atomic>

namespace {

std::atomic<TimeSourceFn> CustomSource{nullptr};

double RealClock()
{
    static const double origin = platform::MonotonicSeconds();
    return platform::MonotonicSeconds() - origin;
}

} // namespace

double GetTimeSeconds()
{
    TimeSourceFn source = CustomSource.load(std::memory_order_acquire);
    return source ? source() : RealClock();
}

void SetTimeSource(TimeSourceFn source)
{
    CustomSource.store(source, std::memory_order_release);
}

void TWEMStopwatch::Reset()
{
    Running = 0;
    StartTime = StopTime = 0.0;
}

void TWEMStopwatch::Start()
{
    Running = 1;
    StartTime = GetTimeSeconds();
}

void TWEMStopwatch::Stop()
{
    Running = 0;
    StopTime = GetTimeSeconds();
}

void TWEMStopwatch::Resume()
{
    if (Running) return;
    // The start moves forward by the length of the pause: started at 10, stopped at 14 and resumed
    // at 20, it becomes 16 and Elapsed goes on from 4.
    StartTime = GetTimeSeconds() - (StopTime - StartTime);
    Running = 1;
}

void TWEMStopwatch::StartAt(double seconds)
{
    double now = GetTimeSeconds();
    // With both times set, Elapsed gives seconds whether or not the watch runs; Running is left
    // alone.
    StartTime = now - seconds;
    StopTime = now;
}

double TWEMStopwatch::Elapsed() const
{
    return Running ? GetTimeSeconds() - StartTime : StopTime - StartTime;
}

void TWEMIntervalHistory::Push()
{
    double d = GetTimeSeconds() - Reference;
    if (Capacity <= 0) return;
    if (Count < Capacity) {
        Items[static_cast<size_t>(Count++)] = d;
        return;
    }
    Count = Capacity;
    // When full, the oldest interval drops out at the front.
    for (int i = 0; i + 1 < Capacity; ++i) Items[static_cast<size_t>(i)] = Items[static_cast<size_t>(i) + 1];
    Items[static_cast<size_t>(Capacity) - 1] = d;
}

void TWEMIntervalHistory::Resize(int capacity)
{
    if (capacity < 0) capacity = 0;
    if (capacity == Capacity) return;
    Capacity = capacity;
    // A new capacity discards the recorded intervals.
    Items.assign(static_cast<size_t>(capacity), 0.0);
    Count = 0;
}

void TWEMIntervalHistory::Free()
{
    Items.clear();
    Items.shrink_to_fit();
    Capacity = 0;
    Count = 0;
}
