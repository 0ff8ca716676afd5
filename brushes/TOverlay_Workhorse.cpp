#include "brushes/TOverlay_Workhorse.h"

#include "materials/TWEMImageMap.h"
#include "platform/Sync.h"

#include <algorithm>
#include <deque>
#include <utility>

TOverlay_Workhorse* OverlayPainter = nullptr;

struct TOverlay_Workhorse::Shared {
    platform::CriticalSection Section;  // guards the fields below
    platform::Event Wake{false, false}; // a job came or a stop was asked
    std::deque<Job> Jobs;
    bool StopRequested = false;
    std::exception_ptr FirstError;

    // What the jobs stamped, under its own lock: a stroke's end reads it while jobs run.
    platform::CriticalSection ResultsLock;
    TWEMImageMap Overlay; // one byte per pixel; empty while nothing was stamped
    float StampedMin[2] = {2.0f, 2.0f}, StampedMax[2] = {-2.0f, -2.0f};
};

TOverlay_Workhorse::TOverlay_Workhorse() : State(std::make_shared<Shared>())
{
    std::shared_ptr<Shared> state = State;
    // Without a thread nothing would ever take a job: refuse them from the start.
    if (!Worker.Start([state] { Run(state); })) State->StopRequested = true;
}

TOverlay_Workhorse::~TOverlay_Workhorse()
{
    RequestStop();
    Worker.Join(); // nothing on the painter's own thread; the Thread then detaches
}

void TOverlay_Workhorse::Stop()
{
    if (Worker.IsCurrent()) return;
    auto done = std::make_shared<platform::Event>(true, false);
    if (!Post([done] { done->Set(); })) return;
    // A stop asked meanwhile drops the marker job: then nothing more will run.
    while (!done->WaitFor(0.05)) {
        platform::CriticalSectionLock lock(State->Section);
        if (State->StopRequested) return;
    }
}

bool TOverlay_Workhorse::CopyOut(TWEMImageMap& strokeMask, TWEMImageMap&, TWEMImageMap*, TWEMImageMap*)
{
    platform::CriticalSectionLock lock(State->ResultsLock);
    unsigned char* pixels =
        State->Overlay.GetWidth() > 0 && State->Overlay.GetHeight() > 0 ? State->Overlay.GetPixels() : nullptr;
    if (!pixels) return false;
    strokeMask.SetPixels(pixels, State->Overlay.GetWidth(), State->Overlay.GetHeight(), 1, false);
    return true;
}

void TOverlay_Workhorse::GetStampedBounds(float& minX, float& minY, float& maxX, float& maxY)
{
    platform::CriticalSectionLock lock(State->ResultsLock);
    minX = State->StampedMin[0];
    minY = State->StampedMin[1];
    maxX = State->StampedMax[0];
    maxY = State->StampedMax[1];
}

void TOverlay_Workhorse::StampBounds(float minX, float minY, float maxX, float maxY)
{
    platform::CriticalSectionLock lock(State->ResultsLock);
    State->StampedMin[0] = std::min(State->StampedMin[0], minX);
    State->StampedMin[1] = std::min(State->StampedMin[1], minY);
    State->StampedMax[0] = std::max(State->StampedMax[0], maxX);
    State->StampedMax[1] = std::max(State->StampedMax[1], maxY);
}

void TOverlay_Workhorse::ClearResults()
{
    platform::CriticalSectionLock lock(State->ResultsLock);
    State->Overlay.SetSize(0, 0, 1);
    State->StampedMin[0] = State->StampedMin[1] = 2.0f;
    State->StampedMax[0] = State->StampedMax[1] = -2.0f;
}

bool TOverlay_Workhorse::Post(Job job)
{
    if (!job) return false;
    {
        platform::CriticalSectionLock lock(State->Section);
        if (State->StopRequested) return false;
        State->Jobs.push_back(std::move(job));
    }
    State->Wake.Set();
    return true;
}

void TOverlay_Workhorse::RequestStop()
{
    std::deque<Job> dropped;
    {
        platform::CriticalSectionLock lock(State->Section);
        State->StopRequested = true;
        dropped.swap(State->Jobs);
    }
    State->Wake.Set();
    // What the dropped jobs captured goes outside the lock.
}

std::exception_ptr TOverlay_Workhorse::TakeJobError()
{
    platform::CriticalSectionLock lock(State->Section);
    return std::exchange(State->FirstError, nullptr);
}

void TOverlay_Workhorse::Run(const std::shared_ptr<Shared>& state)
{
    for (;;) {
        TOverlay_Workhorse::Job job;
        {
            platform::CriticalSectionLock lock(state->Section);
            if (state->StopRequested) return;
            if (!state->Jobs.empty()) {
                job = std::move(state->Jobs.front());
                state->Jobs.pop_front();
            }
        }
        if (!job) {
            state->Wake.Wait();
            continue;
        }
        try {
            job();
        } catch (...) {
            platform::CriticalSectionLock lock(state->Section);
            if (!state->FirstError) state->FirstError = std::current_exception();
        }
    }
}

namespace {

// Start and stop may come from the GUI thread and from a job on the painter's thread.
platform::CriticalSection& PainterLock()
{
    static auto* section = new platform::CriticalSection;
    return *section;
}

} // namespace

void StartOverlayPainter()
{
    platform::CriticalSectionLock lock(PainterLock());
    if (!OverlayPainter) OverlayPainter = new TOverlay_Workhorse;
}

void StopOverlayPainter()
{
    TOverlay_Workhorse* painter = nullptr;
    {
        platform::CriticalSectionLock lock(PainterLock());
        painter = std::exchange(OverlayPainter, nullptr);
    }
    // Joined outside the lock: a job on the thread may be waiting for it in its own stop.
    delete painter;
}
