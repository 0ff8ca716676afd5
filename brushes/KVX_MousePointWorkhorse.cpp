/*
 * Samples the pointer on a thread of its own and hands the positions over in batches.
 * StartSampling ends any earlier run, stores the origin and starts Job, which appends each changed
 * position to Samples until a stop is requested; Drain takes the list away. The origin, Samples
 * and Dropped are shared between the threads, so they are touched here only between Lock and
 * Unlock. Job empties the list as it starts, so samples must be drained before the next
 * StartSampling.
 */
#include "brushes/KVX_MousePointWorkhorse.h"

#include "host/KVX_WindowHost.h"
#include "platform/Thread.h"

#include <utility>

namespace {

KVX_MousePointWorkhorse* ProcessSampler = nullptr;

} // namespace

KVX_MousePointWorkhorse::~KVX_MousePointWorkhorse()
{
    StopIfRunning();
}

KVX_MousePointWorkhorse& KVX_MousePointWorkhorse::Get()
{
    if (!ProcessSampler) ProcessSampler = new KVX_MousePointWorkhorse;
    return *ProcessSampler;
}

KVX_MousePointWorkhorse* KVX_MousePointWorkhorse::Existing()
{
    return ProcessSampler;
}

bool KVX_MousePointWorkhorse::StartSampling(int32_t originX, int32_t originY)
{
    // A thread still sampling is stopped first, so the origin is never written under it.
    StopSampling();
    Lock();
    OriginX = originX;
    OriginY = originY;
    Unlock();
    return StartThread(&KVX_MousePointWorkhorse::Job);
}

void KVX_MousePointWorkhorse::StopSampling()
{
    RequestStop(true);
}

std::vector<KVX_MousePoint> KVX_MousePointWorkhorse::Drain()
{
    std::vector<KVX_MousePoint> out;
    Lock();
    // Swapping with an empty vector moves no samples, so the sampler waits for the lock only
    // briefly.
    out.swap(Samples);
    Unlock();
    return out;
}

size_t KVX_MousePointWorkhorse::GetDroppedCount()
{
    Lock();
    const size_t dropped = Dropped;
    Unlock();
    return dropped;
}

void KVX_MousePointWorkhorse::Job(KVX_Workhorse* self)
{
    auto* sampler = static_cast<KVX_MousePointWorkhorse*>(self);
    sampler->Lock();
    sampler->LastX = sampler->LastY = NoPosition;
    sampler->Samples.clear();
    sampler->Dropped = 0;
    sampler->Unlock();
    // The flag is tested after the pass, so the pass that sees the stop request still takes one
    // last position.
    for (bool stop = false; !stop;) {
        sampler->Lock();
        // Read under the lock as the stop request is: the workhorse's flags share it.
        stop = sampler->IsStopRequested();
        int x = 0, y = 0;
        if (GetPointerPosition(x, y)) {
            x -= sampler->OriginX;
            y -= sampler->OriginY;
            if (x != sampler->LastX || y != sampler->LastY) {
                sampler->LastX = x;
                sampler->LastY = y;
                // A list that may not grow keeps what it has; the thread goes on.
                if (sampler->Samples.size() < sampler->SampleLimit) {
                    try {
                        sampler->Samples.push_back({x, y});
                    } catch (...) {
                        ++sampler->Dropped;
                    }
                } else {
                    ++sampler->Dropped;
                }
            }
        }
        sampler->Unlock();
        platform::YieldThread();
        platform::SleepMs(1);
    }
    self->ThreadFinished();
}
